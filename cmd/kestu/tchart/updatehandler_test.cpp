/*
 * Checks date labels and key-driven panning and zooming by calling the returned closures directly,
 * with no terminal program running. State carries over between the calls of a test, in the
 * formatter's year or the chart's view, so their order matters.
 */
#include "cmd/kestu/tchart/updatehandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "cmd/kestu/tchart/tchart.h"
#include "lib/term/program.h"

namespace kestu::tchart {
namespace {

using namespace std::chrono;

double At(sys_days day, seconds s) { return EpochSeconds(day + s); }

TEST(DateTimeLabelFormatter, YearOnTheFirstLabelAndOnEveryNewYear) {
  const auto label = DateTimeLabelFormatter();
  EXPECT_EQ(label(0, At(2024y / December / 31, 0s)), "'24 12/31");
  EXPECT_EQ(label(4, At(2025y / January / 1, 0s)), "'25 01/01");
  EXPECT_EQ(label(8, At(2025y / January / 2, 0s)), "01/02");
  EXPECT_EQ(label(0, At(2025y / January / 2, 0s)), "'25 01/02") << "index 0 starts a drawing";
  EXPECT_EQ(label(4, At(2025y / January / 2, 0s) + 0.9), "01/02");
}

TEST(DateTimeLabelFormatter, DatesAreUTCWhateverTheLocalZone) {
  const char* old = std::getenv("TZ");
  // Copied at once, because setenv may invalidate the text getenv points to.
  const std::string saved = old ? old : "";
  // POSIX counts offsets westward, so -2 means two hours ahead of UTC.
  setenv("TZ", "EET-2", 1);
  tzset();
  const auto label = DateTimeLabelFormatter();
  EXPECT_EQ(label(0, At(2025y / March / 7, 21h + 30min)), "'25 03/07");  // 23:30 at UTC+2
  EXPECT_EQ(label(1, At(2025y / March / 7, 23h + 30min)), "03/07");      // 01:30 on the 8th
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(DateTimeLabelFormatter, ValuesOutsideTheCalendarGiveNoLabel) {
  const auto label = DateTimeLabelFormatter();
  // Such values must be turned away before the cast to time_t, which cannot hold them.
  EXPECT_EQ(label(0, std::numeric_limits<double>::quiet_NaN()), "");
  EXPECT_EQ(label(0, 1e300), "");
}

TEST(XAxisUpdateHandler, MovesAndZoomsWithinTheExpectedRange) {
  chart::LineChart lc(10, 5, 0, 100, 0, 1, {});
  lc.SetViewXRange(20, 60);
  const auto handler = XAxisUpdateHandler(10);
  const auto key = [&](const char* k) { handler(lc, std::any(term::KeyMsg{k})); };
  // The view runs 20..60, 30..70, 40..60, and after three zooms out 10..90.
  key("right");
  EXPECT_EQ(lc.ViewMinX(), 30);
  key("up");
  EXPECT_EQ(lc.ViewMinX(), 40);
  EXPECT_EQ(lc.ViewMaxX(), 60);
  key("down");
  key("down");
  key("down");
  EXPECT_EQ(lc.ViewMinX(), 10);
  EXPECT_EQ(lc.ViewMaxX(), 90);
  key("left");
  // The first press reaches 0..80; this one would start at -10 and is ignored.
  key("left");
  EXPECT_EQ(lc.ViewMinX(), 0);
  // A message of another type leaves the view alone.
  handler(lc, std::any(42));
  EXPECT_EQ(lc.ViewMinX(), 0);
}

TEST(DateUpdateHandler, MovesTheViewByDays) {
  chart::LineChart c(10, 4, 0, 10 * 86400, 0, 1, {});
  c.SetViewXRange(0, 4 * 86400);
  DateUpdateHandler(2)(c, std::any(term::KeyMsg{"right"}));
  EXPECT_EQ(c.ViewMinX(), 2 * 86400);
  EXPECT_EQ(c.ViewMaxX(), 6 * 86400);
}

}  // namespace
}  // namespace kestu::tchart
