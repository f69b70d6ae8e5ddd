#pragma once

// What the panels share: the device-name pattern, the key and axis styles, the border set of
// every rule and frame, and the helpers that fit cells and lay one block over another. All of
// it works in display columns on texts that may carry escape sequences.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "lib/style/style.h"

namespace re2 {
class RE2;
}  // namespace re2

namespace kestu::tui {

// Package start-up: builds the shared styles and texts and compiles ReDCUName.
void Init();

// The package-level values, created by Init() and only read afterwards.
// Reading one before Init() has run is a programming error.
const re2::RE2& ReDCUName();
const style::Style& KeyStyle();
const std::string& KeyH();
const std::string& KeyQ();
const std::string& Space();
const style::Style& HeaderBorderStyle();
const style::Style& axisFStyle();

// The border characters of every rule and frame of the screen.
const style::Border& myBorder();

// A double rule `width` columns wide between two framed blocks: each column in `up` has a
// vertical line above it, each in `down` one below, and the rule joins them ("╪", "╧", "╤"),
// closing or opening the frame at its two ends ("╞" "╡", "╘" "╛", "╒" "╕").
std::string JoinRule(int64_t width, std::initializer_list<int64_t> up,
                     std::initializer_list<int64_t> down);

// Pads `str` to `length` columns, or cuts it to its first `length` − 1 columns and "…": a text
// cell that keeps its start, whatever the text's width, so the frame around it holds.
std::string FitText(std::string_view str, int64_t length);

// Pads or cuts `str` to `length` columns: a left cell keeps its start, a right cell its end.
// Any other position returns `str` unchanged.
std::string FormatStr(std::string_view str, int64_t length, style::Position hPos);

// Lays the one-line `up` over the line `down` from column `x`; the result covers exactly the
// columns of `down`.
std::string StackLine(std::string_view up, std::string_view down, int64_t x);

// Lays the block `up` over the block `down` with its top-left corner at column `x`, row `y`.
std::string Stack(std::string_view up, std::string_view down, int64_t x, int64_t y);

// Lays `up` over `down` at one of nine anchor points; any other position gives "".
std::string StackPosition(std::string_view up, std::string_view down, style::Position vPos,
                          style::Position hPos);

}  // namespace kestu::tui
