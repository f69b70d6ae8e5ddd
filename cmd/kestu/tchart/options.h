/*
 * Settings for New, which applies them in list order before it updates the graph sizes.
 */
#pragma once

#include <memory>

#include "cmd/kestu/tchart/tchart.h"
#include "lib/chart/zone.h"

namespace kestu::tchart {

Option WithXYSteps(int x, int y);
Option WithYRange(double min, double max);
Option WithZoneManager(std::shared_ptr<chart::ZoneManager> zm);
Option WithLineStyle(chart::LineStyle ls);

}  // namespace kestu::tchart
