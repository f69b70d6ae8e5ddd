#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// Whole-text decimal conversions: an optional sign (none for ParseUint64) and decimal digits,
// nothing else, no surrounding spaces. Errors read `parsing "<text>": invalid syntax` or
// `parsing "<text>": value out of range`, the text cleaned of control characters.
std::expected<int64_t, std::string> ParseInt64(std::string_view s);
std::expected<uint64_t, std::string> ParseUint64(std::string_view s);

// The pieces between the separators; an empty text gives one empty piece.
std::vector<std::string_view> Split(std::string_view s, char sep);

}  // namespace text
