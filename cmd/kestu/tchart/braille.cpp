#include "lib/chart/braille.h"

#include <algorithm>

#include "cmd/kestu/tchart/tchart.h"

namespace kestu::tchart {

void Model::DrawBrailleAll() {
  std::vector<std::string> names;
  for (const auto& [name, ds] : dSets) {
    if (ds.tBuf.Length() > 0) names.push_back(name);
  }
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
    if (it->second.tBuf.Length() == 0) return;
    DrawDataSet(it->second);
  }
}

void Model::DrawDataSet(const dataSet& ds) {
  const int w = GraphWidth(), h = GraphHeight();
  chart::BrailleGrid grid(w, h, 0, w, 0, h);
  const auto& points = ds.tBuf.ReadAll();
  for (size_t i = 0; i < points.size(); ++i) {
    const auto& p1 = points[i];
    const auto& p2 = points[std::min(i + 1, points.size() - 1)];
    if ((p1.x < 0 && p2.x < 0) || (p1.x > w && p2.x > w)) continue;
    const auto d1 = grid.GridPoint(p1), d2 = grid.GridPoint(p2);
    if (!d1 || !d2) continue;
    grid.Line(*d1, *d2);
  }
  const int startX = YStep() > 0 ? Origin().x + 1 : 0;
  Canvas().SetBrailleMerged({startX, 0}, grid, ds.Style);
}

}  // namespace kestu::tchart
