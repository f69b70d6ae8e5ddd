/*
 * Keeps the scaled copies in step with the raw points: each setter stores its argument, then has
 * Rescale rebuild them all.
 */
#include "lib/chart/buffer.h"

namespace kestu::chart {

ScaledBuffer::ScaledBuffer(Float64Point offset, Float64Point scale)
    : offset_(offset), scale_(scale) {}

void ScaledBuffer::SetOffset(Float64Point offset) {
  offset_ = offset;
  Rescale();
}

void ScaledBuffer::SetScale(Float64Point scale) {
  scale_ = scale;
  Rescale();
}

void ScaledBuffer::SetData(std::vector<Float64Point> points) {
  points_ = std::move(points);
  Rescale();
}

void ScaledBuffer::Rescale() {
  // Sized first, so shrinking data leaves no stale copies behind.
  scaled_.resize(points_.size());
  for (size_t i = 0; i < points_.size(); ++i) {
    scaled_[i] = {(points_[i].x - offset_.x) * scale_.x, (points_[i].y - offset_.y) * scale_.y};
  }
}

}  // namespace kestu::chart
