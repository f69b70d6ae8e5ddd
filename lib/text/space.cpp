/*
 * Trims and splits text at white space. Trim and Fields hold the loops once and take a function
 * that measures the white-space character at a position, so the ASCII and the Unicode variants
 * differ in that function alone. The pieces are views into the caller's text, which must outlive
 * them; AsciiLower returns its own copy.
 */
#include "lib/text/space.h"

namespace kestu::text {
namespace {

// The byte length of the white-space character that starts at s[i], or 0.
size_t UnicodeSpaceLength(std::string_view s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (IsAsciiSpace(static_cast<char>(c))) return 1;
  // A byte past the end reads as 0, so a sequence cut off by the end of the text matches none of
  // the patterns below.
  auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  if (c == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;  // U+0085, U+00A0
  if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;    // U+1680
  // The lower bound 0x80 keeps out the 0 that stands for a missing byte, which would pass "<=
  // 0x8A".
  if (c == 0xE2 && at(1) == 0x80 &&
      (at(2) <= 0x8A || at(2) == 0xA8 || at(2) == 0xA9 || at(2) == 0xAF) && at(2) >= 0x80) {
    return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
  }
  if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // U+3000
  return 0;
}

size_t AsciiSpaceLength(std::string_view s, size_t i) { return IsAsciiSpace(s[i]) ? 1 : 0; }

using SpaceLength = size_t (*)(std::string_view, size_t);

// The byte length of the white-space character that ends at s[end-1], or 0.
size_t SpaceLengthBefore(std::string_view s, size_t end, SpaceLength length) {
  for (size_t len = 1; len <= 3 && len <= end; ++len) {
    // The match must fill the gap up to `end` exactly. For "a\xc2\xa0" with end 3, length 1 finds
    // no space at 0xA0, and length 2 finds U+00A0.
    if (length(s, end - len) == len) return len;
  }
  return 0;
}

std::string_view Trim(std::string_view s, SpaceLength length) {
  while (!s.empty()) {
    const size_t n = length(s, 0);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    const size_t n = SpaceLengthBefore(s, s.size(), length);
    if (n == 0) break;
    s.remove_suffix(n);
  }
  return s;
}

std::vector<std::string_view> Fields(std::string_view s, SpaceLength length) {
  std::vector<std::string_view> out;
  size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    const size_t n = length(s, i);
    if (n == 0) {
      if (start == std::string_view::npos) start = i;
      // Stepping by one byte is enough inside a longer character, as no continuation byte can
      // begin a match.
      ++i;
      continue;
    }
    if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
    start = std::string_view::npos;
    i += n;
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

}  // namespace

bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view TrimAsciiSpace(std::string_view s) { return Trim(s, AsciiSpaceLength); }

std::vector<std::string_view> AsciiFields(std::string_view s) {
  return Fields(s, AsciiSpaceLength);
}

std::string_view TrimSpace(std::string_view s) { return Trim(s, UnicodeSpaceLength); }

std::vector<std::string_view> Fields(std::string_view s) { return Fields(s, UnicodeSpaceLength); }

std::string_view TrimChar(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace kestu::text
