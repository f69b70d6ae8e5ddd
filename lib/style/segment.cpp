#include "lib/style/segment.h"

#include <utf8proc.h>

#include <algorithm>

namespace kestu::style::detail {
namespace {

constexpr char kEsc = '\x1b';
constexpr int32_t kEmojiPresentation = 0xFE0F;

// One code point at `pos`, or -1 for a byte that does not start a valid UTF-8 sequence.
int32_t Decode(std::string_view s, size_t pos, size_t& len) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data() + pos);
  const auto c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) {
    len = 1;
    return c;
  }
  utf8proc_int32_t cp = -1;
  const auto n = utf8proc_iterate(p, static_cast<utf8proc_ssize_t>(s.size() - pos), &cp);
  if (n <= 0 || cp < 0) {
    len = 1;
    return -1;
  }
  len = static_cast<size_t>(n);
  return cp;
}

bool IsPlainAscii(unsigned char c) { return c >= 0x20 && c < 0x7f; }

// Box drawing and block elements (U+2500 to U+259F) and braille patterns (U+2800 to U+28FF):
// the cells of every frame and chart. Each is one column wide and never joins the character
// before it into a cluster, so only what follows it can extend its cluster.
bool IsCellCharAt(std::string_view s, size_t pos) {
  if (pos + 3 > s.size() || static_cast<unsigned char>(s[pos]) != 0xE2) return false;
  const auto b1 = static_cast<unsigned char>(s[pos + 1]);
  const auto b2 = static_cast<unsigned char>(s[pos + 2]);
  const bool in_range =
      (b1 >= 0x94 && b1 <= 0x95) || (b1 == 0x96 && b2 <= 0x9F) || (b1 >= 0xA0 && b1 <= 0xA3);
  return in_range && b2 >= 0x80 && b2 <= 0xBF;
}

// True when a cluster that ends before `pos` cannot take in what starts there: the end, an
// escape sequence, ASCII, or another cell character.
bool StartsNewCluster(std::string_view s, size_t pos) {
  return pos >= s.size() || static_cast<unsigned char>(s[pos]) < 0x80 || IsCellCharAt(s, pos);
}

}  // namespace

// An ESC always starts a sequence of its own, as it does for a terminal: a second ESC ends a
// lone one, and one inside a CSI or OSC cuts that sequence short, except as the OSC's "ESC \\"
// terminator.
size_t Segmenter::EscapeEnd(size_t start) const {
  size_t i = start + 1;
  if (i >= s_.size() || s_[i] == kEsc) return i;
  const char kind = s_[i++];
  if (kind == '[') {
    while (i < s_.size() && s_[i] != kEsc) {
      const auto c = static_cast<unsigned char>(s_[i++]);
      if (c >= 0x40 && c <= 0x7e) break;
    }
    return i;
  }
  if (kind == ']') {
    while (i < s_.size()) {
      if (s_[i] == '\a') return i + 1;
      if (s_[i] == kEsc) return i + 1 < s_.size() && s_[i + 1] == '\\' ? i + 2 : i;
      ++i;
    }
    return i;
  }
  return i;
}

size_t Segmenter::PlainRun() const {
  size_t i = pos_;
  while (i < s_.size() && IsPlainAscii(static_cast<unsigned char>(s_[i]))) ++i;
  // A non-ASCII byte after the run may be a combining mark of its last character.
  if (i > pos_ && i < s_.size() && static_cast<unsigned char>(s_[i]) >= 0x80) --i;
  return i - pos_;
}

Piece Segmenter::Next() {
  if (s_[pos_] == kEsc) {
    const size_t end = EscapeEnd(pos_);
    Piece p{s_.substr(pos_, end - pos_), 0, true};
    pos_ = end;
    return p;
  }
  return Cluster();
}

Piece Segmenter::Cluster() {
  const size_t start = pos_;
  const auto first = static_cast<unsigned char>(s_[start]);
  // Fast path: a printable ASCII character followed by ASCII or the end is a cluster alone.
  if (IsPlainAscii(first) &&
      (start + 1 >= s_.size() || static_cast<unsigned char>(s_[start + 1]) < 0x80)) {
    ++pos_;
    return {s_.substr(start, 1), 1, false};
  }
  // Fast path: a cell character before a character that cannot extend it.
  if (IsCellCharAt(s_, start) && StartsNewCluster(s_, start + 3)) {
    pos_ += 3;
    return {s_.substr(start, 3), 1, false};
  }
  size_t len = 0;
  int32_t prev = Decode(s_, pos_, len);
  pos_ += len;
  if (prev < 0) return {s_.substr(start, 1), 1, false};

  int width = utf8proc_charwidth(prev);
  bool emoji = prev == kEmojiPresentation;
  utf8proc_int32_t state = 0;
  // ASCII and cell characters always start a cluster of their own (only a prepended mark could
  // take them in), so that what is put after a text never changes the width of its end.
  while (!StartsNewCluster(s_, pos_)) {
    const int32_t cp = Decode(s_, pos_, len);
    if (cp < 0 || utf8proc_grapheme_break_stateful(prev, cp, &state)) break;
    if (width == 0) width = utf8proc_charwidth(cp);
    emoji = emoji || cp == kEmojiPresentation;
    prev = cp;
    pos_ += len;
  }
  if (width < 0) width = 0;
  if (emoji) width = 2;
  return {s_.substr(start, pos_ - start), width, false};
}

size_t UnfinishedEscape(std::string_view line) {
  // An unfinished sequence runs to the end and holds no ESC but its first byte (any other ESC
  // would have cut it short), so only the last ESC can start it.
  const size_t esc = line.rfind(kEsc);
  if (esc == std::string_view::npos) return std::string_view::npos;
  const std::string_view seq = line.substr(esc);
  if (seq.size() == 1) return esc;
  const std::string_view body = seq.substr(2);
  auto none = [&](auto pred) { return std::none_of(body.begin(), body.end(), pred); };
  if (seq[1] == '[' && none([](char c) { return c >= 0x40 && c <= 0x7e; })) return esc;
  if (seq[1] == ']' && none([](char c) { return c == '\a'; })) return esc;
  return std::string_view::npos;
}

}  // namespace kestu::style::detail
