/*
 * Splits a view into screen lines and builds the bytes that turn one frame into the next, row by
 * row. Rows with equal text hand their parsed cells on to the new frame; the others are parsed and
 * go through DiffLine. One pen is passed along from row to row and brought back to the default at
 * the end.
 */
#include "lib/term/frame.h"

#include <algorithm>

#include "lib/style/style.h"
#include "lib/term/cells.h"
#include "lib/term/linediff.h"

namespace kestu::term {

std::vector<std::string> FrameLines(std::string_view view, int width, int height) {
  std::vector<std::string> lines;
  // Drops one newline at most: "a\n\n" gives "a" and "", and an empty view still gives one empty
  // line.
  if (view.ends_with('\n')) view.remove_suffix(1);
  size_t start = 0;
  while (height <= 0 || lines.size() < static_cast<size_t>(height)) {
    size_t end = view.find('\n', start);
    std::string_view line = view.substr(start, end == std::string_view::npos ? end : end - start);
    lines.push_back(width > 0 ? style::Truncate(line, width) : std::string(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string DiffFrame(const std::vector<std::string>& previous,
                      const std::vector<std::string>& next) {
  ParsedFrame before{previous, {}}, after{next, {}};
  for (const std::string& line : previous) before.cells.push_back(ParseCells(line));
  return DiffFrame(before, after);
}

std::string DiffFrame(ParsedFrame& previous, ParsedFrame& next, int width) {
  std::string out;
  Pen pen;
  const CellLine none;
  const size_t shown_rows = previous.lines.size();
  next.cells.resize(next.lines.size());
  // Covers the longer frame: going from 3 rows to 1, rows 1 and 2 are diffed against the empty
  // `none`.
  for (size_t row = 0; row < std::max(shown_rows, next.lines.size()); ++row) {
    const bool shown = row < shown_rows;
    const bool used = row < next.lines.size();
    if (shown && used && previous.lines[row] == next.lines[row]) {
      next.cells[row] = std::move(previous.cells[row]);
      continue;
    }
    if (used) next.cells[row] = ParseCells(next.lines[row], width);
    out += DiffLine(shown ? previous.cells[row] : none, used ? next.cells[row] : none,
                    static_cast<int>(row), pen);
  }
  out += PenChange(pen, Pen{});
  return out;
}

}  // namespace kestu::term
