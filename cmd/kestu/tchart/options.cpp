/*
 * Each option is a closure that holds its arguments until New runs it on the model.
 */
#include "cmd/kestu/tchart/options.h"

namespace kestu::tchart {

Option WithXYSteps(int x, int y) {
  return [x, y](Model& m) {
    m.SetXStep(x);
    m.SetYStep(y);
  };
}

// Sets the view too, since scaling reads the view's range.
Option WithYRange(double min, double max) {
  return [min, max](Model& m) {
    m.SetYRange(min, max);
    m.SetViewYRange(min, max);
  };
}

Option WithZoneManager(std::shared_ptr<chart::ZoneManager> zm) {
  return [zm = std::move(zm)](Model& m) { m.SetZoneManager(zm); };
}

Option WithLineStyle(chart::LineStyle ls) {
  return [ls](Model& m) { m.SetLineStyle(ls); };
}

}  // namespace kestu::tchart
