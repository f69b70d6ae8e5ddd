#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kestu::text {

// Whole-text decimal conversions: an optional sign (none for ParseUint64) and decimal digits,
// nothing else, no surrounding spaces. Errors read `parsing "<text>": invalid syntax` or
// `parsing "<text>": value out of range`, the text cleaned of control characters.
std::expected<int64_t, std::string> ParseInt64(std::string_view s);
std::expected<uint64_t, std::string> ParseUint64(std::string_view s);

// A whole decimal float ("12.5", "-1e3", ".5", "inf", "NaN", hexadecimal with a "p" exponent)
// rounded to 32-bit precision; a value beyond the 32-bit range fails. Errors read
// `invalid number "<text>"` or `number out of range "<text>"`.
std::expected<float, std::string> ParseFloat32(std::string_view s);

}  // namespace kestu::text
