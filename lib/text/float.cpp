#include <charconv>
#include <cmath>
#include <cstdlib>

#include "lib/text/number.h"
#include "lib/text/space.h"

namespace kestu::text {
namespace {

std::string Invalid(std::string_view s) { return "invalid number \"" + std::string(s) + "\""; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Digits with at most one ".", at least one digit; returns the index after them.
size_t MantissaEnd(std::string_view s, size_t i, bool (*digit)(char), bool& saw_digit) {
  bool dot = false;
  for (; i < s.size(); ++i) {
    if (digit(s[i])) {
      saw_digit = true;
    } else if (s[i] == '.' && !dot) {
      dot = true;
    } else {
      break;
    }
  }
  return i;
}

// An optional exponent marker, sign and digits; returns the index after them or npos.
size_t ExponentEnd(std::string_view s, size_t i, char marker, bool required) {
  if (i >= s.size() || (s[i] | 0x20) != marker) return required ? std::string_view::npos : i;
  ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t start = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  return i == start ? std::string_view::npos : i;
}

bool IsSpecialFloat(std::string_view s) {
  std::string lower = AsciiLower(s);
  return lower == "inf" || lower == "infinity" || lower == "nan";
}

// True when `body` (no sign) is a complete float text in the accepted syntax.
bool ValidFloatBody(std::string_view body, bool& hex) {
  if (IsSpecialFloat(body)) return true;
  hex = body.size() > 2 && body[0] == '0' && (body[1] | 0x20) == 'x';
  bool saw_digit = false;
  size_t i =
      hex ? MantissaEnd(body, 2, IsHexDigit, saw_digit) : MantissaEnd(body, 0, IsDigit, saw_digit);
  if (!saw_digit) return false;
  i = ExponentEnd(body, i, hex ? 'p' : 'e', hex);
  return i == body.size();
}

}  // namespace

std::expected<float, std::string> ParseFloat32(std::string_view s) {
  bool negative = !s.empty() && s[0] == '-';
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  bool hex = false;
  if (body.empty() || !ValidFloatBody(body, hex)) return std::unexpected(Invalid(s));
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
    return std::unexpected(Invalid(s));
  }
  return negative ? -v : v;
}

}  // namespace kestu::text
