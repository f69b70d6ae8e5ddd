#pragma once

namespace kestu::chart {

// A cell of a canvas or a dot of a braille grid: column X, row Y (row 0 at the top).
struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

// A data point, or a scaled copy of one.
struct Float64Point {
  double x = 0;
  double y = 0;
  bool operator==(const Float64Point&) const = default;
};

}  // namespace kestu::chart
