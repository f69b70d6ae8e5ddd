#pragma once

// What to write to bring the screen from one frame to the next.

#include <string>
#include <string_view>
#include <vector>

#include "lib/term/cells.h"

namespace kestu::term {

// A view's text as screen lines: split at "\n" (a final newline ends the last line rather than
// starting an empty one), each line cut to `width` columns, at most `height` lines from the top.
// A width or height that is not positive is unknown and does not limit.
std::vector<std::string> FrameLines(std::string_view view, int width, int height);

// The bytes that turn the screen showing `previous` into one showing `next`, both as returned
// by FrameLines, in the terminal's default pen before and after: in each changed line only
// the changed cells are rewritten (see DiffLine); rows that are no longer used are erased.
// Empty when nothing changed.
std::string DiffFrame(const std::vector<std::string>& previous,
                      const std::vector<std::string>& next);

// A frame's lines with the cells of each, so that a frame once shown need not be parsed again.
struct ParsedFrame {
  std::vector<std::string> lines;
  std::vector<CellLine> cells;  // one per line
};

// The same bytes as DiffFrame for `previous` (whose cells are complete) and `next.lines`,
// each line cut to `width` columns when `width` is positive. Fills `next.cells`: only the
// lines whose text changed are parsed, the others take their cells from `previous`, which is
// left without them. Both frames must have been cut to the same width.
std::string DiffFrame(ParsedFrame& previous, ParsedFrame& next, int width = 0);

}  // namespace kestu::term
