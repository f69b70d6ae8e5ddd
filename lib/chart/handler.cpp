/*
 * Turns arrow keys into pans (left, right) and zooms (up, down) of the visible X range; other
 * messages do nothing.
 */
#include "lib/chart/linechart.h"
#include "lib/term/program.h"

namespace chart {

UpdateHandler XAxisUpdateHandler(double increment) {
  return [increment](LineChart& c, const std::any& msg) {
    const auto* key = std::any_cast<term::KeyMsg>(&msg);
    if (key == nullptr) return;
    const double lo = c.ViewMinX(), hi = c.ViewMaxX();
    const std::string& k = key->String();
    // Tested first because SetViewXRange clamps each end separately: moving [2, 6] left by 3
    // within [0, 10] would shrink it to [0, 3].
    if (k == "left" && lo - increment >= c.MinX()) {
      c.SetViewXRange(lo - increment, hi - increment);
    } else if (k == "right" && hi + increment <= c.MaxX()) {
      c.SetViewXRange(lo + increment, hi + increment);
    } else if (k == "up") {
      c.SetViewXRange(lo + increment, hi - increment);
    } else if (k == "down") {
      c.SetViewXRange(lo - increment, hi + increment);
    }
  };
}

}  // namespace chart
