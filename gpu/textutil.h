#pragma once

// The text helpers the parsers of the tool's outputs use: lib/text's, under the names the
// parsers have always used, and the line and cell rules of the tool's outputs.

#include <optional>
#include <string_view>

#include "lib/text/number.h"
#include "lib/text/space.h"
#include "lib/text/split.h"

namespace kestu::gpu {

using text::AsciiLower;
using text::Fields;
using text::Join;
using text::ParseFloat32;
using text::TrimChar;
using text::TrimSpace;

class Patterns;

// Neither blank nor a banner line.
bool IsUsefulLine(const Patterns& p, std::string_view line);

// What a tool prints in place of a figure it cannot give: "N/A" or "not supported", in any
// case, white space around it or between the words allowed.
bool IsUnknownMark(std::string_view value);

// A finite number, or nothing: a text that does not convert, "inf" and "NaN" are no figure.
std::optional<float> FiniteFigure(std::string_view s);

}  // namespace kestu::gpu
