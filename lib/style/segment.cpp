#include "lib/style/segment.h"

#include <utf8proc.h>

namespace style::detail {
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

}  // namespace

size_t Segmenter::EscapeEnd(size_t start) const {
  size_t i = start + 1;
  if (i >= s_.size()) return i;
  const char kind = s_[i++];
  if (kind == '[') {
    while (i < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i++]);
      if (c >= 0x40 && c <= 0x7e) break;
    }
    return i;
  }
  if (kind == ']') {
    while (i < s_.size()) {
      if (s_[i] == '\a') return i + 1;
      if (s_[i] == kEsc && i + 1 < s_.size() && s_[i + 1] == '\\') return i + 2;
      ++i;
    }
    return i;
  }
  return i;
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
  size_t len = 0;
  int32_t prev = Decode(s_, pos_, len);
  pos_ += len;
  if (prev < 0) return {s_.substr(start, 1), 1, false};

  int width = utf8proc_charwidth(prev);
  bool emoji = prev == kEmojiPresentation;
  utf8proc_int32_t state = 0;
  while (pos_ < s_.size() && s_[pos_] != kEsc) {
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

std::vector<std::string> SplitLines(std::string_view s) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t nl = s.find('\n', start);
    lines.emplace_back(s.substr(start, nl == std::string_view::npos ? nl : nl - start));
    if (nl == std::string_view::npos) return lines;
    start = nl + 1;
  }
}

}  // namespace style::detail
