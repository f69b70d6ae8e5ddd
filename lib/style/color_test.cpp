/*
 * Tests hex parsing, the step down to smaller palettes, blending, and the choice of a profile.
 * Detection needs a descriptor that counts as a terminal, so its fixture opens a pseudo-terminal
 * and sets the three environment variables for each case. The default profile is chosen once per
 * process, so the one test that touches it has to check every stage in a fixed order.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>

#include "lib/style/style.h"

namespace kestu::style {
namespace {

Color Rgb(uint8_t r, uint8_t g, uint8_t b) { return Color{true, r, g, b}; }

TEST(ColorHex, ReadsSixDigitsAndIgnoresAlpha) {
  EXPECT_EQ(Color::Hex("#842cffff"), Rgb(132, 44, 255));
  EXPECT_EQ(Color::Hex("#4D4D4D"), Rgb(77, 77, 77));
  // The list covers wrong lengths on both sides of 7 and 9 characters, and "#zz0000", which has a
  // valid length and fails on its digits.
  for (const char* bad : {"", "#", "842cff", "#842cf", "#842cffa", "#zz0000", "#0000000000"}) {
    EXPECT_FALSE(Color::Hex(bad).set) << bad;
  }
}

TEST(ForegroundParams, DegradesToTheProfile) {
  // The palette numbers follow from 16 + 36r + 6g + b on cube indices: red is 16 + 180 = 196, blue
  // is 16 + 5 = 21, and 95,135,175 has indices 1, 2, 3 and gives 67.
  struct Case {
    Color c;
    Profile profile;
    std::string want;
  } cases[] = {
      {Rgb(132, 44, 255), Profile::TrueColor, "38;2;132;44;255"},
      {Rgb(255, 0, 0), Profile::Ansi256, "38;5;196"},
      {Rgb(0, 0, 255), Profile::Ansi256, "38;5;21"},
      {Rgb(128, 128, 128), Profile::Ansi256, "38;5;244"},  // grey ramp beats the cube
      {Rgb(96, 96, 96), Profile::Ansi256, "38;5;59"},      // cube grey beats the ramp
      {Rgb(95, 135, 175), Profile::Ansi256, "38;5;67"},    // exact cube colour
      {Rgb(255, 0, 0), Profile::Ansi16, "91"},
      {Rgb(128, 0, 0), Profile::Ansi16, "31"},
      {Rgb(77, 77, 77), Profile::Ansi16, "90"},
      {Rgb(10, 10, 10), Profile::Ansi16, "30"},
      {Rgb(1, 2, 3), Profile::None, ""},
      {Color{}, Profile::TrueColor, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ForegroundParams(c.c, c.profile), c.want)
        << int(c.c.r) << "," << int(c.c.g) << "," << int(c.c.b) << " profile " << int(c.profile);
  }
}

// Expected values worked out separately from the sRGB companding, the D65 XYZ matrices and the
// CIE L*a*b* / L*u*v* formulas.
TEST(Blend, LabBetweenRedAndGreen) {
  const Color red = Color::Hex("#ff0000"), green = Color::Hex("#00ff00ff");
  // At both ends the colour must survive the trip through Lab and back without losing a single
  // step in any channel.
  EXPECT_EQ(BlendLab(red, green, 0), red);
  EXPECT_EQ(BlendLab(red, green, 1), green);
  EXPECT_EQ(BlendLab(red, green, 0.5), Rgb(201, 171, 0));
  EXPECT_EQ(BlendLab(red, green, 1.0 / 6), Rgb(241, 96, 0));
  EXPECT_EQ(BlendLab(red, green, 5.0 / 6), Rgb(127, 228, 0));
  // Halfway in lightness is L* 50, which is 119 in sRGB and not the 127 or 128 that averaging the
  // bytes would give.
  EXPECT_EQ(BlendLab(Rgb(255, 255, 255), Rgb(0, 0, 0), 0.5), Rgb(119, 119, 119));
}

TEST(Blend, LuvBetweenBlueAndRed) {
  const Color blue = Rgb(0, 0, 255), red = Rgb(255, 0, 0);
  EXPECT_EQ(BlendLuv(blue, red, 0), blue);
  EXPECT_EQ(BlendLuv(blue, red, 1), red);
  EXPECT_EQ(BlendLuv(blue, red, 0.5), Rgb(190, 0, 144));
  EXPECT_EQ(BlendLuv(blue, red, 1.0 / 9), Rgb(111, 0, 216));
  // Black has no chromaticity; blending from it must still give finite colours.
  EXPECT_EQ(BlendLuv(Rgb(0, 0, 0), Rgb(0, 0, 0), 0.5), Rgb(0, 0, 0));
}

// Supplies `tty_`, the terminal side of a pseudo-terminal, so that isatty() holds even when the
// tests run without a terminal.
class DetectProfileTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[128];
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    // The terminal side can be opened once access is granted and the pair is unlocked, so these
    // steps come before open(). O_NOCTTY keeps it from becoming the controlling terminal of the
    // test process.
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    ASSERT_EQ(ptsname_r(master_, name, sizeof name), 0);
    tty_ = open(name, O_RDWR | O_NOCTTY);
    ASSERT_GE(tty_, 0);
  }
  void TearDown() override {
    close(tty_);
    close(master_);
  }
  // A null pointer unsets the variable, which differs from setting it to "". The values stay in
  // the process afterwards, so each test sets all three itself.
  static void Env(const char* no_color, const char* term, const char* colorterm) {
    auto set = [](const char* k, const char* v) { v ? setenv(k, v, 1) : unsetenv(k); };
    set("NO_COLOR", no_color);
    set("TERM", term);
    set("COLORTERM", colorterm);
  }
  int master_ = -1, tty_ = -1;
};

TEST_F(DetectProfileTest, ReadsTheEnvironment) {
  struct Case {
    const char *no_color, *term, *colorterm;
    Profile want;
  } cases[] = {
      {nullptr, "xterm-256color", "truecolor", Profile::TrueColor},
      {nullptr, "xterm", "24bit", Profile::TrueColor},
      {nullptr, "screen-256color", nullptr, Profile::Ansi256},
      {nullptr, "xterm", nullptr, Profile::Ansi16},
      {"", "xterm", nullptr, Profile::Ansi16},  // an empty NO_COLOR does not count
      {"1", "xterm-256color", "truecolor", Profile::None},
      {nullptr, "dumb", "truecolor", Profile::None},
      {nullptr, nullptr, "truecolor", Profile::None},
  };
  for (const auto& c : cases) {
    Env(c.no_color, c.term, c.colorterm);
    EXPECT_EQ(DetectProfile(tty_), c.want) << (c.term ? c.term : "(no TERM)");
  }
}

// This program asks for the default profile nowhere else, so the first call here is the first.
TEST(FixDefaultProfile, HoldsOnlyBeforeTheFirstUse) {
  // Besides storing the request this makes the choice, so the later request for TrueColor comes
  // too late and must return false.
  EXPECT_TRUE(FixDefaultProfile(Profile::Ansi256));
  EXPECT_EQ(DefaultProfile(), Profile::Ansi256);
  // With no profile of its own the style follows the default. The 48 in green and blue is 47 from
  // 95 and 48 from 0, so the index is 16 + 180 + 6 + 1 = 203.
  EXPECT_EQ(Style().Foreground("#ff3030").Render("x"), "\x1b[38;5;203mx\x1b[0m");
  EXPECT_FALSE(FixDefaultProfile(Profile::TrueColor));
  EXPECT_EQ(DefaultProfile(), Profile::Ansi256);
}

TEST_F(DetectProfileTest, NotATerminalShowsNoColour) {
  // These values would give TrueColor on a terminal, so None can come from nothing but the
  // descriptor check.
  Env(nullptr, "xterm-256color", "truecolor");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(DetectProfile(fds[1]), Profile::None);
  // isatty() reports an invalid descriptor as no terminal, so it takes the same path as the pipe.
  EXPECT_EQ(DetectProfile(-1), Profile::None);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace kestu::style
