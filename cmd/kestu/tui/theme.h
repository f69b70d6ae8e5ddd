#pragma once

// The screen's colours and the load panel's fixed layout, for every panel that draws them or
// speaks of them (the help view describes the charts by their colours and time spans).

#include <algorithm>
#include <cstdint>

#include "lib/progress/progress.h"

namespace kestu::tui::theme {

// Foreground colours, as "#rrggbb" or "#rrggbbaa".
inline constexpr const char* kKey = "#842cffff";   // the keys named in the header's hint
inline constexpr const char* kAxis = "#4d4d4dff";  // the time labels of the load panel's axes
inline constexpr const char* kUser = "#edff2cff";  // the user in the process table's title
inline constexpr const char* kHost = "#a3ff2bff";  // the host in the process table's title
inline constexpr const char* kWarn = "#ff5f5fff";  // a run of the tool that failed or is late
// The device table's bars run from the first colour to the second as they fill.
inline constexpr const char* kBarEmpty = progress::kGradientEmpty;
inline constexpr const char* kBarFull = progress::kGradientFull;
// The ends of the load panel's five blended colours (its `colors`), which the panel keeps and
// nothing draws with.
inline constexpr const char* kLoadBlendFrom = "#ff0000";
inline constexpr const char* kLoadBlendTo = "#00ff00ff";
// The load panel's four charts.
inline constexpr const char* kCPUChart = "#ff3030ff";
inline constexpr const char* kMemChart = "#20ff2cff";
inline constexpr const char* kDCUChart = "#27ffdbff";
inline constexpr const char* kDCUMemChart = "#20b1ffff";

// The load panel: host charts in a left column of fixed width, device charts right of it in
// what the three rules (left, middle, right) leave of the screen's width.
inline constexpr int64_t kLoadLeftWidth = 77;
inline constexpr int64_t kLoadFixedColumns = kLoadLeftWidth + 3;
// A chart advances one braille dot column a second, two to a cell.
inline constexpr int64_t kChartSecondsPerCell = 2;

inline int64_t LoadRightWidth(int64_t screenWidth) {
  return std::max<int64_t>(0, screenWidth - kLoadFixedColumns);
}

}  // namespace kestu::tui::theme
