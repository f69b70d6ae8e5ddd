#include "lib/term/keys.h"

#include <iterator>

namespace kestu::term {
namespace {

constexpr char kEsc = '\x1b';
// Longer "sequences" are line noise; they are dropped rather than kept waiting.
constexpr size_t kMaxSequence = 32;

// One step of decoding: `used` bytes were consumed, producing `key` when it is not empty.
// used == 0 means the bytes so far are the start of something unfinished.
struct Step {
  size_t used = 0;
  std::string key;
};

std::string ControlName(unsigned char c) {
  switch (c) {
    case 0x00:
      return "ctrl+@";
    case '\t':
      return "tab";
    case '\r':
      return "enter";
    case 0x1c:
      return "ctrl+\\";
    case 0x1d:
      return "ctrl+]";
    case 0x1e:
      return "ctrl+^";
    case 0x1f:
      return "ctrl+_";
    case 0x7f:
      return "backspace";
    default:
      return "ctrl+" + std::string(1, static_cast<char>('a' + c - 1));
  }
}

std::string Ss3Name(char final) {
  switch (final) {
    case 'A':
      return "up";
    case 'B':
      return "down";
    case 'C':
      return "right";
    case 'D':
      return "left";
    case 'H':
      return "home";
    case 'F':
      return "end";
    // The first four function keys, as most terminals send them.
    case 'P':
      return "f1";
    case 'Q':
      return "f2";
    case 'R':
      return "f3";
    case 'S':
      return "f4";
    default:
      return "";
  }
}

// The function keys as "CSI n ~": F1 to F5 at 11 to 15, F6 to F10 at 17 to 21, F11 and F12 at
// 23 and 24; the gaps are the terminals' history.
std::string FunctionKeyName(std::string_view params) {
  static constexpr std::string_view kCodes[] = {"11", "12", "13", "14", "15", "17",
                                                "18", "19", "20", "21", "23", "24"};
  for (size_t i = 0; i < std::size(kCodes); ++i)
    if (params == kCodes[i]) return "f" + std::to_string(i + 1);
  return "";
}

std::string CsiName(std::string_view params, char final) {
  if (params.empty() || params == "1") {
    if (final == 'Z') return "shift+tab";
    // Arrows, home and end come with the same final bytes after CSI as after SS3.
    if (std::string name = Ss3Name(final); !name.empty()) return name;
  }
  if (final != '~') return "";
  if (params == "1" || params == "7") return "home";
  if (params == "2") return "insert";
  if (params == "3") return "delete";
  if (params == "4" || params == "8") return "end";
  if (params == "5") return "pgup";
  if (params == "6") return "pgdown";
  return FunctionKeyName(params);
}

Step DecodeCsi(std::string_view s) {
  for (size_t i = 2; i < s.size() && i < kMaxSequence; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x40 && c <= 0x7e) return {i + 1, CsiName(s.substr(2, i - 2), s[i])};
    // A byte that cannot be part of a sequence ends it unfinished; it is decoded on its own.
    if (c < 0x20 || c > 0x3f) return {i, ""};
  }
  if (s.size() >= kMaxSequence) return {kMaxSequence, ""};
  return {0, ""};
}

Step DecodeEscape(std::string_view s) {
  if (s.size() < 2) return {0, ""};
  unsigned char next = static_cast<unsigned char>(s[1]);
  if (next == '[') return DecodeCsi(s);
  if (next == 'O') {
    if (s.size() < 3) return {0, ""};
    return {3, Ss3Name(s[2])};
  }
  if (next >= 0x20 && next < 0x7f) return {2, "alt+" + std::string(1, s[1])};
  return {1, "esc"};
}

// Length of the UTF-8 sequence that starts with `lead`, 0 for a byte that cannot start one.
size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

// Whether `c` may follow `lead` at position `pos` (overlong forms, surrogates and code points
// past U+10FFFF are ruled out by the second byte).
bool Utf8Continues(unsigned char lead, size_t pos, unsigned char c) {
  unsigned char lo = 0x80, hi = 0xbf;
  if (pos == 1) {
    if (lead == 0xe0) lo = 0xa0;
    if (lead == 0xed) hi = 0x9f;
    if (lead == 0xf0) lo = 0x90;
    if (lead == 0xf4) hi = 0x8f;
  }
  return c >= lo && c <= hi;
}

Step DecodeUtf8(std::string_view s) {
  unsigned char lead = static_cast<unsigned char>(s[0]);
  size_t n = Utf8Length(lead);
  if (n == 0) return {1, ""};
  for (size_t i = 1; i < n; ++i) {
    if (i >= s.size()) return {0, ""};
    if (!Utf8Continues(lead, i, static_cast<unsigned char>(s[i]))) return {i, ""};
  }
  // U+0080..U+009F are control characters.
  if (lead == 0xc2 && static_cast<unsigned char>(s[1]) < 0xa0) return {2, ""};
  return {n, std::string(s.substr(0, n))};
}

Step DecodeOne(std::string_view s) {
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == kEsc) return DecodeEscape(s);
  if (c < 0x20 || c == 0x7f) return {1, ControlName(c)};
  if (c < 0x80) return {1, std::string(1, s[0])};
  return DecodeUtf8(s);
}

}  // namespace

std::vector<KeyMsg> KeyDecoder::Feed(std::string_view bytes, Clock::time_point now) {
  std::vector<KeyMsg> keys = Expire(now);
  pending_.append(bytes);
  last_byte_ = now;
  size_t at = 0;
  while (at < pending_.size()) {
    Step step = DecodeOne(std::string_view(pending_).substr(at));
    if (step.used == 0) break;
    at += step.used;
    if (!step.key.empty()) keys.push_back(KeyMsg{std::move(step.key)});
  }
  pending_.erase(0, at);
  return keys;
}

std::vector<KeyMsg> KeyDecoder::Expire(Clock::time_point now) {
  std::vector<KeyMsg> keys;
  if (pending_.empty() || now < last_byte_ + kEscTimeout) return keys;
  if (pending_ == std::string(1, kEsc)) keys.push_back(KeyMsg{"esc"});
  pending_.clear();
  return keys;
}

std::optional<KeyDecoder::Clock::time_point> KeyDecoder::Deadline() const {
  if (pending_.empty()) return std::nullopt;
  return last_byte_ + kEscTimeout;
}

}  // namespace kestu::term
