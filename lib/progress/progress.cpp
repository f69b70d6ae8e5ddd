/*
 * Draws a progress bar as a string of coloured block glyphs followed by a percentage. Each setter
 * stores its value and calls Prepare, which builds the coloured cells in advance; ViewAs then
 * joins them, or builds cells on the spot when none are held. Cells switch colour on but never
 * off, so ViewAs ends the bar with a single reset.
 */
#include "lib/progress/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestu::progress {
namespace {

// A space, three digits and the percent sign, as PercentText prints them; clamping there keeps the
// text from growing wider.
constexpr int kPercentWidth = 5;
constexpr std::string_view kFull = "\u2588";
constexpr std::string_view kEmpty = "\u2591";

std::string PercentText(double f) {
  char buf[16];
  std::snprintf(buf, sizeof buf, " %3.0f%%", 100.0 * std::clamp(f, 0.0, 1.0));
  return buf;
}

// Filled cells: b × f rounded half away from zero, within [0, b]; f is not clamped first, so
// anything from 100 % up fills the bar.
int FilledCells(int b, double f) {
  const double n = std::round(b * f);
  if (!(n > 0)) return 0;
  // Comparing before the cast keeps a huge fraction from overflowing int. For ten cells, 0.55
  // gives 6 and 1.2 gives 10.
  return n >= b ? b : static_cast<int>(n);
}

}  // namespace

Model& Model::WithProfile(style::Profile profile) {
  profile_set_ = true;
  profile_ = profile;
  Prepare();
  return *this;
}

Model& Model::WithGradient(std::string_view from, std::string_view to) {
  from_ = style::Color::Hex(from);
  to_ = style::Color::Hex(to);
  Prepare();
  return *this;
}

Model& Model::WithWidth(int width) {
  width_ = width;
  Prepare();
  return *this;
}

style::Profile Model::Profile() const { return profile_set_ ? profile_ : style::DefaultProfile(); }

std::string Model::Cell(std::string_view glyph, style::Color c) const {
  const std::string params = style::ForegroundParams(c, Profile());
  if (params.empty()) return std::string(glyph);
  return "\x1b[" + params + "m" + std::string(glyph);
}

std::string Model::FilledCell(int i, int n) const {
  const int b = std::max(0, width_ - kPercentWidth);
  // The divisor is the whole bar, not the filled part, so a cell keeps its colour as the bar
  // grows: cell 1 of ten is at 1/9. A lone cell takes the middle, which also avoids dividing by
  // zero when b is 1.
  const double t = n == 1 ? 0.5 : static_cast<double>(i) / (b - 1);
  return Cell(kFull, from_.set && to_.set ? style::BlendLuv(from_, to_, t) : style::Color{});
}

void Model::Prepare() {
  // Bars wider than any screen are drawn cell by cell rather than held.
  constexpr int kMostPrepared = 1024;
  const int b = std::max(0, width_ - kPercentWidth);
  // Clearing first matters: when the next line returns early, the empty list tells ViewAs to build
  // its own cells.
  filled_.clear();
  if (b > kMostPrepared) return;
  for (int i = 0; i < b; ++i) filled_.push_back(FilledCell(i, b));
  single_ = FilledCell(0, 1);
  empty_cell_ = Cell(kEmpty, empty_);
}

std::string Model::ViewAs(double f) const {
  // Clamping would let NaN through to the percentage text.
  if (std::isnan(f)) f = 0;
  const int b = std::max(0, width_ - kPercentWidth);
  const int n = FilledCells(b, f);
  // False also for a model on which no setter was called, since nothing has been prepared yet.
  const bool prepared = static_cast<int>(filled_.size()) == b && b > 0;
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (!prepared) {
      out += FilledCell(i, n);
    } else {
      out += n == 1 ? single_ : filled_[static_cast<size_t>(i)];
    }
  }
  const std::string empty = prepared ? empty_cell_ : Cell(kEmpty, empty_);
  for (int i = n; i < b; ++i) out += empty;
  // Without colour there is no escape to end, and the text stays plain.
  if (out.find('\x1b') != std::string::npos) out += "\x1b[0m";
  return out + PercentText(f);
}

}  // namespace kestu::progress
