#pragma once

// A screen line as the terminal holds it: one cell per character, each with the graphic
// rendition (SGR state) in force when it was written.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestu::term {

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

// One column-taking character of a line: where its text lies in the line's text, its width,
// and its pen among the line's pens. Kept small, as every frame holds one per screen cell.
struct Cell {
  uint32_t begin = 0;
  uint32_t size = 0;
  uint32_t pen = 0;
  uint8_t width = 1;
};

// A line split into cells. The cells' texts lie one after another in `text`, and each pen
// the line takes is kept once, in `pens`, for the cells written in it.
struct CellLine {
  std::string text;
  std::vector<Pen> pens;
  std::vector<Cell> cells;

  size_t size() const { return cells.size(); }
  bool empty() const { return cells.empty(); }
  int Width(size_t i) const { return cells[i].width; }
  // A character (grapheme cluster) and whatever zero-width text goes with it: escape
  // sequences other than SGR before it, zero-width characters after it.
  std::string_view Text(size_t i) const { return {text.data() + cells[i].begin, cells[i].size}; }
  const Pen& PenOf(size_t i) const { return pens[cells[i].pen]; }
  // What an erased column holds: a space in the default pen.
  bool IsBlank(size_t i) const { return Text(i) == " " && PenOf(i).IsDefault(); }
};

// Whether cell `i` of `a` shows the same as cell `j` of `b`.
inline bool SameCell(const CellLine& a, size_t i, const CellLine& b, size_t j) {
  return a.Width(i) == b.Width(j) && a.Text(i) == b.Text(j) && a.PenOf(i) == b.PenOf(j);
}

// Splits one line (no newline) into cells. SGR sequences become the pens of the cells that
// follow; other escape sequences and zero-width characters ride with a neighbouring cell.
// Escape sequences after the last character show nothing and are dropped, as is a line of
// zero-width text only. With `columns` > 0 the line is cut where the next character would
// pass that many columns, as style::Truncate cuts it.
CellLine ParseCells(std::string_view line, int columns = 0);

}  // namespace kestu::term
