#pragma once

// Small text helpers shared by the parsers of the tool's outputs.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kestu::gpu {

// Removes white space (ASCII and the Unicode space characters) at both ends.
std::string_view TrimSpace(std::string_view s);
// Removes every `c` at both ends.
std::string_view TrimChar(std::string_view s, char c);
// The pieces between runs of white space; white space at either end gives no piece.
std::vector<std::string_view> Fields(std::string_view s);
std::string Join(const std::vector<std::string>& parts, char sep);
std::string AsciiLower(std::string_view s);

// Integers are read whole with text::ParseInt64 and text::ParseUint64 (lib/text/number.h).
// A whole decimal float ("12.5", "-1e3", ".5", "inf", "NaN", hexadecimal with a "p" exponent)
// rounded to 32-bit precision; a value beyond the 32-bit range fails.
std::expected<float, std::string> ParseFloat32(std::string_view s);

// Neither blank nor a banner line.
bool IsUsefulLine(std::string_view line);

}  // namespace kestu::gpu
