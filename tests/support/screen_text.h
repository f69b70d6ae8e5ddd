#pragma once

// A frame as a person reads it in a golden file: its rows as the screen shows them, then the
// pen of every cell that is not in the terminal's default pen, so a changed colour shows in
// the golden text as surely as a changed character.

#include <string>
#include <string_view>

namespace testsupport {

// `frame`'s rows with their escape sequences dropped (each row followed by a newline), then a
// line "pens (row:column):" and one line per stretch of cells in a pen other than the default:
//
//   2:63 [fg=#0000ff]█[fg=#2f00e3]█[fg=#606060]░░░░░░░░
//
// that is row:column (both from 1, columns in display columns) where the stretch starts, then
// each run of cells that share a pen, the pen in brackets before its cells. A pen names its
// foreground and background ("#rrggbb" for 24-bit colour, a number for one of 256, a name
// for one of the 16: "red", "bright-red"), its attributes ("bold", "italic", ...) and, as
// "sgr=...", any parameter it keeps as it came.
std::string ScreenText(std::string_view frame);

}  // namespace testsupport
