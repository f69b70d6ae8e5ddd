#include "lib/progress/progress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kestu::progress {
namespace {

// The panel's bar: 15 columns, ten cells from blue to red.
Model PanelBar() {
  return Model()
      .WithProfile(style::Profile::TrueColor)
      .WithGradient("#0000ffff", "#ff0000ff")
      .WithWidth(15);
}

std::string Fg(int r, int g, int b) {
  return "\x1b[38;2;" + std::to_string(r) + ";" + std::to_string(g) + ";" + std::to_string(b) + "m";
}

std::string Cells(const std::string& glyph, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += glyph;
  return s;
}

// Cell count and label round separately: 0.949 gives 9.49, so 9 cells, but is labelled 95%, and
// 0.04 gives no cell yet reads 4%. Out-of-range fractions are held to the ends in both, and NaN
// counts as 0.
TEST(ViewAs, FillsAndLabels) {
  struct Case {
    double f;
    int filled;
    std::string percent;
  } cases[] = {
      {0, 0, "   0%"},    {0.55, 6, "  55%"},  {0.05, 1, "   5%"},
      {1, 10, " 100%"},   {1.2, 10, " 100%"},  {-0.3, 0, "   0%"},
      {0.04, 0, "   4%"}, {0.949, 9, "  95%"}, {NAN, 0, "   0%"},
  };
  for (const auto& c : cases) {
    const std::string bar = PanelBar().ViewAs(c.f);
    const std::string plain = style::StripAnsi(bar);
    EXPECT_EQ(plain, Cells("\u2588", c.filled) + Cells("\u2591", 10 - c.filled) + c.percent) << c.f;
    EXPECT_EQ(style::Width(bar), 15) << c.f;
  }
}

TEST(ViewAs, GradientSpansTheWholeBar) {
  // Blue to red in CIE L*u*v*, worked out separately at t = i / 9.
  const std::vector<std::string> want = {
      Fg(0, 0, 255),   Fg(111, 0, 216), Fg(142, 0, 190), Fg(164, 0, 170), Fg(182, 0, 152),
      Fg(198, 0, 135), Fg(213, 0, 118), Fg(227, 0, 97),  Fg(241, 0, 69),  Fg(255, 0, 0)};
  std::string full;
  for (const auto& fg : want) full += fg + "\u2588";
  EXPECT_EQ(PanelBar().ViewAs(1), full + "\x1b[0m 100%");

  // A 30 % bar shows only the blue end of the same gradient.
  const std::string part = Fg(0, 0, 255) + "\u2588" + Fg(111, 0, 216) + "\u2588" + Fg(142, 0, 190) +
                           "\u2588" + Cells(Fg(96, 96, 96) + "\u2591", 7);
  EXPECT_EQ(PanelBar().ViewAs(0.3), part + "\x1b[0m  30%");
}

TEST(ViewAs, SingleFilledCellTakesTheMidColour) {
  const std::string bar = PanelBar().ViewAs(0.05);
  // 0.05 of ten cells is 0.5, which rounds up to one cell. The 3 is the length of the block glyph
  // in UTF-8 bytes.
  EXPECT_EQ(bar.substr(0, Fg(190, 0, 144).size() + 3), Fg(190, 0, 144) + "\u2588");
}

TEST(ViewAs, NarrowerThanThePercentageHasNoCells) {
  EXPECT_EQ(PanelBar().WithWidth(3).ViewAs(0.5), "  50%");
  // Six columns leave one cell, where the gradient's i / (b - 1) would divide by zero; the
  // single-cell colour avoids that.
  EXPECT_EQ(style::StripAnsi(PanelBar().WithWidth(6).ViewAs(1)), "\u2588 100%");
}

// The cells take the colours of the profile they are drawn in, as styled text does; a terminal
// without colour gets the glyphs alone.
TEST(ViewAs, ColoursFollowTheProfile) {
  const struct {
    style::Profile profile;
    std::string first, empty;  // the first filled cell and an empty one
  } cases[] = {
      {style::Profile::TrueColor, Fg(0, 0, 255) + "\u2588", Fg(96, 96, 96) + "\u2591"},
      {style::Profile::Ansi256, "\x1b[38;5;21m\u2588", "\x1b[38;5;59m\u2591"},
      {style::Profile::Ansi16, "\x1b[94m\u2588", "\x1b[90m\u2591"},
      {style::Profile::None, "\u2588", "\u2591"},
  };
  for (const auto& c : cases) {
    const std::string bar = PanelBar().WithProfile(c.profile).ViewAs(0.3);
    EXPECT_TRUE(bar.starts_with(c.first)) << static_cast<int>(c.profile) << ": " << bar;
    EXPECT_NE(bar.find(c.empty), std::string::npos) << static_cast<int>(c.profile) << ": " << bar;
    EXPECT_EQ(style::StripAnsi(bar), Cells("\u2588", 3) + Cells("\u2591", 7) + "  30%");
  }
}

}  // namespace
}  // namespace kestu::progress
