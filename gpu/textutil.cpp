#include "gpu/textutil.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "gpu/patterns.h"

namespace kestu::gpu {

namespace {

// The byte length of the white-space character that starts at s[i], or 0.
size_t spaceLength(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  if (c == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;  // U+0085, U+00A0
  if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;    // U+1680
  if (c == 0xE2 && at(1) == 0x80 &&
      (at(2) <= 0x8A || at(2) == 0xA8 || at(2) == 0xA9 || at(2) == 0xAF) && at(2) >= 0x80) {
    return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
  }
  if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // U+3000
  return 0;
}

// The byte length of the white-space character that ends at s[end-1], or 0.
size_t spaceLengthBefore(std::string_view s, size_t end) {
  for (size_t len = 1; len <= 3 && len <= end; ++len) {
    if (spaceLength(s, end - len) == len) return len;
  }
  return 0;
}

std::string invalid(std::string_view kind, std::string_view s) {
  return "invalid " + std::string(kind) + " \"" + std::string(s) + "\"";
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Digits with at most one ".", at least one digit; returns the index after them.
size_t mantissaEnd(std::string_view s, size_t i, bool (*digit)(char), bool& sawDigit) {
  bool dot = false;
  for (; i < s.size(); ++i) {
    if (digit(s[i])) {
      sawDigit = true;
    } else if (s[i] == '.' && !dot) {
      dot = true;
    } else {
      break;
    }
  }
  return i;
}

// An optional exponent marker, sign and digits; returns the index after them or npos.
size_t exponentEnd(std::string_view s, size_t i, char marker, bool required) {
  if (i >= s.size() || (s[i] | 0x20) != marker) return required ? std::string_view::npos : i;
  ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t start = i;
  while (i < s.size() && isDigit(s[i])) ++i;
  return i == start ? std::string_view::npos : i;
}

bool isSpecialFloat(std::string_view s) {
  std::string lower = AsciiLower(s);
  return lower == "inf" || lower == "infinity" || lower == "nan";
}

// True when `body` (no sign) is a complete float text in the accepted syntax.
bool validFloatBody(std::string_view body, bool& hex) {
  if (isSpecialFloat(body)) return true;
  hex = body.size() > 2 && body[0] == '0' && (body[1] | 0x20) == 'x';
  bool sawDigit = false;
  size_t i =
      hex ? mantissaEnd(body, 2, isHexDigit, sawDigit) : mantissaEnd(body, 0, isDigit, sawDigit);
  if (!sawDigit) return false;
  i = exponentEnd(body, i, hex ? 'p' : 'e', hex);
  return i == body.size();
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    size_t n = spaceLength(s, 0);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    size_t n = spaceLengthBefore(s, s.size());
    if (n == 0) break;
    s.remove_suffix(n);
  }
  return s;
}

std::string_view TrimChar(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> fields;
  size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    size_t n = spaceLength(s, i);
    if (n == 0) {
      if (start == std::string_view::npos) start = i;
      ++i;
      continue;
    }
    if (start != std::string_view::npos) fields.push_back(s.substr(start, i - start));
    start = std::string_view::npos;
    i += n;
  }
  if (start != std::string_view::npos) fields.push_back(s.substr(start));
  return fields;
}

std::string Join(const std::vector<std::string>& parts, char sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::expected<float, std::string> ParseFloat32(std::string_view s) {
  bool negative = !s.empty() && s[0] == '-';
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  bool hex = false;
  if (body.empty() || !validFloatBody(body, hex)) return std::unexpected(invalid("number", s));
  if (hex) body.remove_prefix(2);  // from_chars reads hexadecimal digits without the "0x"
  float v = 0;
  auto fmt = hex ? std::chars_format::hex : std::chars_format::general;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v, fmt);
  if (ec == std::errc::result_out_of_range) {
    // Too small a value rounds to zero; only a value beyond the largest float fails.
    std::string copy(s);
    long double wide = std::strtold(copy.c_str(), nullptr);
    if (std::fabs(wide) >= 1)
      return std::unexpected("number out of range \"" + std::string(s) + "\"");
    v = 0;
  } else if (ec != std::errc{} || end != body.data() + body.size()) {
    return std::unexpected(invalid("number", s));
  }
  return negative ? -v : v;
}

bool IsUsefulLine(std::string_view line) {
  if (ReEmptyLine == nullptr) return false;
  // Each pattern is tried only on lines it could match: white space alone, or a leading "=".
  if (line.find_first_not_of(" \t\n\f\r") == std::string_view::npos &&
      RE2::PartialMatch(line, *ReEmptyLine)) {
    return false;
  }
  return !(line.starts_with('=') && RE2::PartialMatch(line, *ReUselessLine));
}

}  // namespace kestu::gpu
