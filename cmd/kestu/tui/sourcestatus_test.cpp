// The top line's word on runs that failed or are late: since when, and fitted to the screen.

#include "cmd/kestu/tui/sourcestatus.h"

#include <gtest/gtest.h>

#include "lib/style/style.h"

namespace kestu::tui {
namespace {

using namespace std::chrono;
using Wall = system_clock;

// Local wall time today at hh:mm:ss, as the top line prints it.
Wall::time_point At(int h, int m, int s) {
  std::time_t now = Wall::to_time_t(Wall::now());
  std::tm tm{};
  localtime_r(&now, &tm);
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  return Wall::from_time_t(std::mktime(&tm));
}

// A run keeps the time it first failed while it fails for the same reason; a new reason starts
// a new time, and a run that succeeds is no longer told.
TEST(SourceWatch, SinceIsTheStartOfTheFailure) {
  SourceWatch w;
  const backend::RunProblem hung{"hy-smi --showpids", "timed out after 10s"};
  w.Refreshed({hung}, At(0, 14, 9));
  w.Refreshed({hung}, At(0, 14, 20));
  ASSERT_EQ(w.Notes({}, At(0, 14, 20)).size(), 1u);
  EXPECT_EQ(w.Notes({}, At(0, 14, 20))[0].since, At(0, 14, 9));

  w.Refreshed({{"hy-smi --showpids", "exit status 1"}}, At(0, 14, 31));
  EXPECT_EQ(w.Notes({}, At(0, 14, 31))[0].since, At(0, 14, 31));

  w.Refreshed({}, At(0, 14, 32));
  EXPECT_TRUE(w.Notes({}, At(0, 14, 32)).empty());
}

// A run under way for a second or more is late, told with the time it started; a shorter one
// is not, nor one whose failure is already told.
TEST(SourceWatch, ARunUnderWayPastItsSecondIsLate) {
  SourceWatch w;
  w.Refreshed({{"hy-smi -a", "exit status 2"}}, At(0, 14, 0));
  const auto steady = steady_clock::now();
  const std::vector<gpu::RunTracker::Run> running = {
      {"hy-smi", steady - 4s},
      {"hy-smi --showmeminfo vram", steady - 100ms},
      {"hy-smi -a", steady - 3s},
  };
  const auto notes = w.Notes(running, At(0, 14, 9));
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].run, "hy-smi -a");
  EXPECT_EQ(notes[1].run, "hy-smi");
  EXPECT_EQ(notes[1].why, "no answer yet");
  EXPECT_NEAR(duration<double>(At(0, 14, 9) - notes[1].since).count(), 4, 0.5);
}

TEST(SourceStatusText, FitsBesideTheHint) {
  const SourceNote hung{"hy-smi --showpids", "timed out after 10s", At(0, 14, 9)};
  const SourceNote wordy{"hy-smi",
                         "exit status 1: hy-smi: the management interface could not be reached "
                         "on this host, it said",
                         At(0, 14, 9)};
  struct Case {
    std::vector<SourceNote> notes;
    int64_t width;
    std::string want;
  } cases[] = {
      {{}, 120, ""},
      {{hung}, 120, "hy-smi --showpids: timed out after 10s, 00:14:09"},
      {{hung, wordy}, 120, "hy-smi --showpids: timed out after 10s, 00:14:09 (+1 more)"},
      // A long reason is cut; the run and the time stay.
      {{wordy}, 120, "hy-smi: exit status 1: hy-smi: the management interfac…, 00:14:09"},
      {{hung}, 94, "hy-smi --showpids: timed out…, 00:14:09"},
      {{hung}, 55, ""},
      // What the tool says reaches the screen cleaned.
      {{{"hy-smi", "bad\x1b[2Jbyte", At(0, 14, 9)}}, 120, "hy-smi: bad?[2Jbyte, 00:14:09"},
  };
  for (const Case& c : cases) {
    const std::string got = style::StripAnsi(SourceStatusText(c.notes, c.width));
    EXPECT_EQ(got, c.want) << c.width;
    EXPECT_LE(style::Width(got), std::max<int64_t>(0, c.width - 55)) << c.want;
  }
}

TEST(ProcessListUnavailable, SaysWhyInCleanText) {
  EXPECT_EQ(ProcessListUnavailable("timed out after 10s"),
            "process list unavailable: timed out after 10s");
  EXPECT_EQ(ProcessListUnavailable("x\x07y"), "process list unavailable: x?y");
}

}  // namespace
}  // namespace kestu::tui
