#pragma once

// Data points kept beside copies scaled for drawing: scaled = (p - offset) * scale.

#include <cstddef>
#include <vector>

#include "lib/chart/geometry.h"

namespace kestu::chart {

class ScaledBuffer {
 public:
  ScaledBuffer(Float64Point offset, Float64Point scale);

  // Each recomputes every scaled copy.
  void SetOffset(Float64Point offset);
  void SetScale(Float64Point scale);
  // Replaces all points and scales them.
  void SetData(std::vector<Float64Point> points);

  const std::vector<Float64Point>& ReadAll() const { return scaled_; }
  const std::vector<Float64Point>& Points() const { return points_; }
  Float64Point Offset() const { return offset_; }
  Float64Point Scale() const { return scale_; }
  size_t Length() const { return points_.size(); }

 private:
  void Rescale();

  Float64Point offset_, scale_;
  std::vector<Float64Point> points_, scaled_;
};

}  // namespace kestu::chart
