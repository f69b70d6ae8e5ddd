#pragma once

#include <cstdint>

#include "lib/chart/linechart.h"

namespace kestu::tchart {

// X labels of dates in UTC, "MM/DD"; the first label of a drawing, and the first of a new year,
// carry the year in front: "'25 01/01".
chart::LabelFormatter DateTimeLabelFormatter();

// Moves and zooms the visible X range by `i` days.
chart::UpdateHandler DateUpdateHandler(int64_t i);

}  // namespace kestu::tchart
