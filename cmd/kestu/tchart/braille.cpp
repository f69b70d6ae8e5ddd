/*
 * Draws the chart's data sets as braille lines, one after another onto a freshly cleared canvas,
 * each through a dot grid of its own.
 */
#include "lib/chart/braille.h"

#include <algorithm>

#include "cmd/kestu/tchart/tchart.h"

namespace kestu::tchart {

void Model::DrawBrailleAll() {
  std::vector<std::string> names;
  for (const auto& [name, ds] : dSets) {
    if (ds.tBuf.Length() > 0) names.push_back(name);
  }
  // Where lines share a cell the later name's style wins, so the order must be fixed.
  std::sort(names.begin(), names.end());
  DrawBrailleDataSets(names);
}

void Model::DrawBrailleDataSets(const std::vector<std::string>& names) {
  if (names.empty()) return;
  Clear();
  DrawXYAxisAndLabel();
  for (const auto& name : names) {
    auto it = dSets.find(name);
    if (it == dSets.end()) continue;
    // An empty set ends the drawing, unlike an unknown name, which is skipped.
    if (it->second.tBuf.Length() == 0) return;
    DrawDataSet(it->second);
  }
}

void Model::DrawDataSet(const dataSet& ds) {
  const int w = GraphWidth(), h = GraphHeight();
  chart::BrailleGrid grid(w, h, 0, w, 0, h);
  ForEachSegment(grid, w, ds.tBuf.ReadAll(),
                 [&](chart::Point a, chart::Point b) { grid.Line(a, b); });
  const int startX = YStep() > 0 ? Origin().x + 1 : 0;
  Canvas().SetBrailleMerged({startX, 0}, grid, ds.Style);
}

}  // namespace kestu::tchart
