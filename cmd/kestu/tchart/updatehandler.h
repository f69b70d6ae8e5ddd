#pragma once

#include <cstdint>

#include "lib/chart/linechart.h"

namespace kestu::tchart {

// X labels of dates in UTC, "MM/DD"; the first label of a drawing, and the first of a new year,
// carry the year in front: "'25 01/01".
chart::LabelFormatter DateTimeLabelFormatter();

// Moves ("left", "right") and zooms ("up" in, "down" out) the visible X range by `increment`
// on key messages, within the expected range.
chart::UpdateHandler XAxisUpdateHandler(double increment);

// Moves and zooms the visible X range by `i` days.
chart::UpdateHandler DateUpdateHandler(int64_t i);

}  // namespace kestu::tchart
