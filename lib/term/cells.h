#pragma once

// A screen line as the terminal holds it: one cell per character, each with the graphic
// rendition (SGR state) in force when it was written.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace term {

// The SGR state of the terminal's pen. Colours are kept as the parameters that select them
// ("31", "38;5;203", "38;2;1;2;3"); empty is the terminal's default.
struct Pen {
  std::string fg, bg;
  uint16_t attrs = 0;  // bit n: attribute n (1 bold ... 9 crossed out) is on
  std::string other;   // parameters not understood, in the order they came
  bool operator==(const Pen&) const = default;
  bool IsDefault() const { return *this == Pen{}; }
};

// Applies the parameters of one SGR sequence (the text between "\x1b[" and "m").
void ApplySgr(Pen& pen, std::string_view params);

// The shortest SGR sequence that turns the pen `from` into `to`: only the parameters that
// change when nothing has to be switched off, otherwise a reset followed by all of `to`.
// Empty when they are equal.
std::string PenChange(const Pen& from, const Pen& to);

struct Cell {
  // A character (grapheme cluster) and whatever zero-width text goes with it: escape
  // sequences other than SGR before it, zero-width characters after it.
  std::string text;
  int width = 1;
  Pen pen;
  bool operator==(const Cell&) const = default;
  // What an erased column holds: a space in the default pen.
  bool IsBlank() const { return text == " " && pen.IsDefault(); }
};

// Splits one line (no newline) into cells. SGR sequences become the pens of the cells that
// follow; other escape sequences and zero-width characters ride with a neighbouring cell.
// Escape sequences after the last character show nothing and are dropped, as is a line of
// zero-width text only.
std::vector<Cell> ParseCells(std::string_view line);

}  // namespace term
