#pragma once

// How the panels share the terminal's height: the whole frame when it fits, else the load panel
// folded to one line, then the device table one line a device, with the process table given
// what is left and scrolling through its rows.

#include <cstdint>

namespace kestu::tui {

// The fewest process rows the table keeps on screen before the panels above it give way (or
// all of them, when it has fewer).
inline constexpr int64_t kMinProcessRows = 5;

enum class DeviceForm { Hidden, Full, Compact };
enum class LoadForm { Hidden, Full, Folded };

// The panels the user has not hidden by hand (keys 1, 2 and 3).
struct PanelsShown {
  bool devices = true;
  bool load = true;
  bool processes = true;
  bool operator==(const PanelsShown&) const = default;
};

struct Layout {
  DeviceForm devices = DeviceForm::Full;
  LoadForm load = LoadForm::Full;
  bool processes = true;
  // Lines of the process table's body; 0 when it has room for every row.
  int64_t processLines = 0;
  bool operator==(const Layout&) const = default;
};

// Lines each form takes, with the rules that join it to its neighbours.
int64_t DeviceLines(DeviceForm form, int64_t devices);
int64_t LoadLines(LoadForm form);
// Lines of the header and the frame around the process table's body.
inline constexpr int64_t kHeaderVersionLines = 3;
inline constexpr int64_t kProcessFrameLines = 4;

// The layout for a terminal of `height` rows (0: unknown, the whole frame), `devices` devices
// and a process table whose body needs `processBodyLines` lines. With the process table hidden
// the panels above give way by the same steps, only as far as they need to fit themselves.
Layout FitLayout(int64_t height, int64_t devices, int64_t processBodyLines, PanelsShown shown);

}  // namespace kestu::tui
