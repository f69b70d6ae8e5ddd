#pragma once

namespace chart {

// A cell of a canvas or a dot of a braille grid: column X, row Y (row 0 at the top).
struct Point {
  int X = 0;
  int Y = 0;
  bool operator==(const Point&) const = default;
};

// A data point, or a scaled copy of one.
struct Float64Point {
  double X = 0;
  double Y = 0;
  bool operator==(const Float64Point&) const = default;
};

}  // namespace chart
