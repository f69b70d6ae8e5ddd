#include "lib/chart/buffer.h"

namespace chart {

ScaledBuffer::ScaledBuffer(Float64Point offset, Float64Point scale)
    : offset_(offset), scale_(scale) {}

void ScaledBuffer::SetOffset(Float64Point offset) {
  offset_ = offset;
  rescale();
}

void ScaledBuffer::SetScale(Float64Point scale) {
  scale_ = scale;
  rescale();
}

void ScaledBuffer::SetData(std::vector<Float64Point> points) {
  points_ = std::move(points);
  rescale();
}

void ScaledBuffer::rescale() {
  scaled_.resize(points_.size());
  for (size_t i = 0; i < points_.size(); ++i) {
    scaled_[i] = {(points_[i].X - offset_.X) * scale_.X, (points_[i].Y - offset_.Y) * scale_.Y};
  }
}

}  // namespace chart
