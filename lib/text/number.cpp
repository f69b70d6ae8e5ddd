/*
 * Parses whole decimal integers with from_chars, adding the checks it lacks: which signs may lead,
 * and that no text is left over. Errors quote the caller's full text, sign included.
 */
#include "lib/text/number.h"

#include <charconv>

#include "lib/text/sanitize.h"

namespace kestu::text {
namespace {

std::string Failure(std::string_view s, const char* why) {
  return "parsing \"" + Sanitize(s) + "\": " + why;
}

template <typename T>
std::expected<T, std::string> ParseDigits(std::string_view whole, std::string_view digits) {
  T v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec == std::errc::result_out_of_range)
    return std::unexpected(Failure(whole, "value out of range"));
  // from_chars stops quietly at the first foreign character: "1.5" yields 1 with end at the ".",
  // which must count as a failure.
  if (ec != std::errc{} || end != digits.data() + digits.size()) {
    return std::unexpected(Failure(whole, "invalid syntax"));
  }
  return v;
}

bool StartsWithDigit(std::string_view s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }

}  // namespace

std::expected<int64_t, std::string> ParseInt64(std::string_view s) {
  // from_chars takes a "-" of its own but no "+"; after a sign only digits may follow.
  std::string_view digits = s;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (!StartsWithDigit(digits)) return std::unexpected(Failure(s, "invalid syntax"));
  // The minus goes back in before parsing, because the digits of -9223372036854775808 alone would
  // overflow int64_t.
  if (s[0] == '-') digits = s;
  return ParseDigits<int64_t>(s, digits);
}

std::expected<uint64_t, std::string> ParseUint64(std::string_view s) {
  if (!StartsWithDigit(s)) return std::unexpected(Failure(s, "invalid syntax"));
  return ParseDigits<uint64_t>(s, s);
}

}  // namespace kestu::text
