#pragma once

// One block laid over another, and the framed box that a help view lies over a screen in. All
// of it works in display columns on texts that may carry escape sequences.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestu::style {

// Lays the one-line `up` over the line `down` from column `x`; the result covers exactly the
// columns of `down`.
std::string StackLine(std::string_view up, std::string_view down, int64_t x);

// Lays the block `up` over the block `down` with its top-left corner at column `x`, row `y`.
std::string Stack(std::string_view up, std::string_view down, int64_t x, int64_t y);

// `lines` in a frame titled `title` ("╒═ help ═══╕ … ╘═══╛"); every line of it equally wide.
std::string TitledBox(std::string_view title, const std::vector<std::string>& lines);

// `box` laid over `screen` (padded to `width` columns), centred horizontally one row below the
// top, inside a blank margin of one column and one row that keeps what lies underneath off its
// frame.
std::string OverScreen(const std::string& box, const std::string& screen, int64_t width);

}  // namespace kestu::style
