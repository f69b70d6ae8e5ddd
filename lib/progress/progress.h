#pragma once

// A static progress bar: filled cells coloured along a two-colour gradient that spans the whole
// bar, empty cells in grey, then the percentage.

#include <string>
#include <string_view>
#include <vector>

#include "lib/style/style.h"

namespace kestu::progress {

// The gradient that the programs' bars and device cells run along: blue when idle, red when
// busy, so that every screen reads the same colour as the same load.
inline constexpr const char* kGradientEmpty = "#0000ffff";
inline constexpr const char* kGradientFull = "#ff0000ff";

class Model {
 public:
  Model() = default;

  // Colours the cells in `profile` rather than in what standard output shows
  // (style::DefaultProfile()): fewer colours, or none, on a terminal that shows fewer.
  Model& WithProfile(style::Profile profile);
  // The gradient from `from` (first cell) to `to` (last cell of the whole bar), "#rrggbb[aa]".
  Model& WithGradient(std::string_view from, std::string_view to);
  // Total width in columns: bar cells and the five columns of the percentage text.
  Model& WithWidth(int width);

  int Width() const { return width_; }

  // The bar at fraction `f` (1 is full): filled cells, empty cells, then " %3.0f%%".
  std::string ViewAs(double f) const;

 private:
  std::string Cell(std::string_view glyph, style::Color c) const;
  // The filled cell `i` of `n` filled.
  std::string FilledCell(int i, int n) const;
  style::Profile Profile() const;
  // Works out the cells every view of this bar is made of, once, rather than on each view.
  void Prepare();

  bool profile_set_ = false;
  style::Profile profile_ = style::Profile::None;
  // Without a gradient the filled cells carry no colour.
  style::Color from_, to_;
  style::Color empty_ = style::Color::Hex("#606060");
  int width_ = 40;
  // Prepared cells, empty when not prepared: filled_[i] is filled cell i of more than one,
  // single_ the only one, empty_cell_ an empty one.
  std::vector<std::string> filled_;
  std::string single_, empty_cell_;
};

}  // namespace kestu::progress
