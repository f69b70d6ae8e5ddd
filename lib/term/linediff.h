#pragma once

// The bytes that bring one screen row from what it shows to what it should show, rewriting
// only the cells that changed.

#include <string>
#include <vector>

#include "lib/term/cells.h"

namespace kestu::term {

// Rewrites row `row` (0 at the top) showing `previous` so that it shows `next`. Each run of
// changed cells is written at its place: positioned with a cursor move and begun in its
// pen (a reset first when something must be switched off); two runs separated by a few
// unchanged cells are joined when rewriting those cells costs fewer bytes than a second move.
// Trailing blank cells count as the blank screen past the end of the line, and a line that
// got shorter is erased to its end. `pen` is the terminal's pen before and after. Empty when
// the two lines show the same.
std::string DiffLine(const CellLine& previous, const CellLine& next, int row, Pen& pen);

// The cursor move to `column` of `row`, both from 0.
std::string MoveTo(int row, int column);

}  // namespace kestu::term
