#pragma once

// The text helpers the parsers of the tool's outputs use: lib/text's, under the names the
// parsers have always used, and the one line rule of the tool's outputs.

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

}  // namespace kestu::gpu
