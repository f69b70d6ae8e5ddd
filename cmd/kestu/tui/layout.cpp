#include "cmd/kestu/tui/layout.h"

#include <algorithm>
#include <array>

namespace kestu::tui {

int64_t DeviceLines(DeviceForm form, int64_t devices) {
  switch (form) {
    case DeviceForm::Hidden:
      return 1;  // the rule that closes the header's frame
    case DeviceForm::Full:
      // Three title lines, then two lines a device with a rule between and one above and below;
      // an empty table has one line between its rules.
      return 3 + (devices == 0 ? 3 : 3 * devices + 1);
    case DeviceForm::Compact:
      return 2 + 2 + std::max<int64_t>(devices, 1);
  }
  return 0;
}

int64_t LoadLines(LoadForm form) {
  switch (form) {
    case LoadForm::Hidden:
      return 0;
    case LoadForm::Full:
      return 12;
    case LoadForm::Folded:
      return 2;
  }
  return 0;
}

Layout FitLayout(int64_t height, int64_t devices, int64_t processBodyLines, PanelsShown shown) {
  auto shownAs = [&](DeviceForm d, LoadForm l) {
    return Layout{shown.devices ? d : DeviceForm::Hidden, shown.load ? l : LoadForm::Hidden,
                  shown.processes, 0};
  };
  const std::array<Layout, 3> steps = {shownAs(DeviceForm::Full, LoadForm::Full),
                                       shownAs(DeviceForm::Full, LoadForm::Folded),
                                       shownAs(DeviceForm::Compact, LoadForm::Folded)};
  // Without a height to fit, nothing needs to give way.
  if (height <= 0) return steps[0];
  // Without a process table the panels above give way only to fit themselves.
  const int64_t frame = shown.processes ? kProcessFrameLines : 0;
  const int64_t wanted = shown.processes ? std::min(processBodyLines, kMinProcessRows) : 0;
  int64_t room = 0;
  for (const Layout& step : steps) {
    room = height - kHeaderVersionLines - DeviceLines(step.devices, devices) -
           LoadLines(step.load) - frame;
    if (room >= wanted) {
      Layout fitted = step;
      fitted.processLines = !shown.processes || room >= processBodyLines ? 0 : room;
      return fitted;
    }
  }
  Layout tightest = steps.back();
  tightest.processLines = shown.processes ? std::max<int64_t>(room, 1) : 0;
  return tightest;
}

}  // namespace kestu::tui
