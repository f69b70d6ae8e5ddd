#include "cmd/kestu/tui/sysload.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "cmd/kestu/tui/main.h"
#include "cmd/kestu/tui/testutil.h"
#include "cmd/kestu/tui/utils.h"
#include "lib/style/style.h"

namespace kestu::tui {
namespace {

using testutil::Lines;

using namespace std::chrono;
using Clock = system_clock;

// A fixed moment, so that no result depends on when the tests run.
const Clock::time_point kStart = sys_days{2025y / March / 7} + 12h;

// Takes a string, since a box character is several bytes long and cannot be repeated as a char. A
// count of zero or less gives an empty text.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The memory percentage follows from the two sizes, 3 GiB of 12 GiB giving 25, so `memTotal` must
// not be zero. Swap keeps its defaults.
utils::SysInfo Host(double load1, double load5, double load15, double cpu, uint64_t memUsed,
                    uint64_t memTotal) {
  utils::SysInfo s;
  s.LoadAverage1 = load1;
  s.LoadAverage5 = load5;
  s.LoadAverage15 = load15;
  s.CPUPercent = cpu;
  s.MemUsage = memUsed;
  s.MemTotal = memTotal;
  s.MemUsagePercent = 100.0 * static_cast<double>(memUsed) / static_cast<double>(memTotal);
  return s;
}

sources::Device Device(int64_t id, float util, float mem) {
  sources::Device d;
  d.id = id;
  d.utilization = util;
  d.memoryUsedPercent = mem;
  return d;
}

// A panel whose host statistics and clock the test sets.
struct Fixture {
  // Both sources read the fixture's members when called, so a change to `host` or `now` counts
  // from the panel's next reading. They hold `this`, so a fixture must stay where it was made.
  explicit Fixture(int64_t width)
      : panel(
            width, [this] { return host; }, [this] { return now; }) {}

  // One snapshot at the current test time.
  void Tick(std::map<int64_t, backend::DCUInfo> devices) {
    // The message carries a pointer to this local, which is enough because Update copies the
    // devices and the time before it returns.
    ModelMsg msg;
    msg.t = now;
    msg.DCUInfo = std::move(devices);
    panel.Update(term::Msg(&msg));
  }

  // Declared before `panel` on purpose: members are initialised in this order, and the panel's
  // constructor already reads the clock.
  Clock::time_point now = kStart;
  std::expected<utils::SysInfo, std::string> host = Host(0, 0, 0, 0, 0, 1);
  ModelSysLoad panel;
};

class SysLoad : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, not before each one.
  static void SetUpTestSuite() { Init(); }
};

TEST_F(SysLoad, TimeAxisOfEveryWidth) {
  const std::string d = "─";
  // Each axis contains the shorter one as its right end: 18 columns, then 33, then 64.
  const std::string s30 = "30s├" + Repeat(d, 14);
  const std::string s60 = "60s├" + Repeat(d, 11) + s30;
  const std::string s120 = "120s├" + Repeat(d, 26) + s60;
  struct Case {
    int64_t l;
    std::string want;
  };
  // The widths lie on both sides of each step: 17 and 18, 32 and 33, 63 and 64. Between steps the
  // axis only gains plain line on its left.
  const Case cases[] = {
      {-4, ""},
      {0, ""},
      {17, Repeat(d, 17)},
      {18, s30},
      {32, Repeat(d, 14) + s30},
      {33, s60},
      {40, Repeat(d, 7) + s60},
      {63, Repeat(d, 30) + s60},
      {64, s120},
      {77, Repeat(d, 13) + s120},
  };
  for (const auto& c : cases) EXPECT_EQ(style::StripAnsi(genXAxis(c.l)), c.want) << c.l;
  for (int64_t l = 0; l <= 400; ++l) EXPECT_EQ(style::Width(genXAxis(l)), l) << l;
  // The 180 s tick is 90 columns from the right and its label takes 4 more, so 94 is the first
  // width that shows it.
  EXPECT_EQ(style::StripAnsi(genXAxis(93)).find("180s"), std::string::npos) << "no room";
  EXPECT_TRUE(style::StripAnsi(genXAxis(94)).starts_with("180s├"));
}

// Regression: at 94 columns the device charts are 14 cells wide and "AVG DCU MEM: 40.0%" lost
// its value; the value now goes under its label, wherever the line does not fit.
TEST_F(SysLoad, DeviceMeansKeepTheirValuesInNarrowCharts) {
  const struct {
    int64_t width;
    // The device charts' rows that carry the texts, and what each begins with.
    std::vector<std::pair<size_t, std::string>> rows;
  } cases[] = {
      {94, {{0, " AVG DCU MEM: "}, {1, " 40.0% "}, {9, " AVG DCU UTL: "}, {10, " 15.0%"}}},
      {99, {{0, " AVG DCU MEM: 40.0%"}, {10, " AVG DCU UTL: 15.0%"}}},
  };
  for (const auto& c : cases) {
    Fixture f(c.width);
    f.host = Host(0.5, 0.25, 1.75, 3.14159, 3ULL << 30, 12ULL << 30);
    f.panel.Init();
    // The means are (10 + 20) / 2 = 15 for utilisation and (30 + 50) / 2 = 40 for memory.
    f.Tick({{0, Device(0, 10, 30)}, {1, Device(1, 20, 50)}});
    const auto lines = Lines(style::StripAnsi(f.panel.View()));
    ASSERT_EQ(lines.size(), 12u);
    for (const auto& [row, text] : c.rows) {
      // Drops the left border, the 77 columns of the left chart and the bar between the halves.
      const std::string chart = style::DropLeft(lines[row], 79);
      EXPECT_TRUE(chart.starts_with(text)) << c.width << ", row " << row << ": " << lines[row];
      EXPECT_EQ(style::Width(lines[row]), c.width);
    }
  }
}

// Folded, the panel is its figures on one line and a rule; labels shorten where the line would
// not fit.
TEST_F(SysLoad, FoldsToOneLineOfItsFigures) {
  const struct {
    int64_t width;
    std::string text;
  } cases[] = {
      {120,
       " Load Average: 0.50 0.25 1.75  CPU: 3.1%  MEM: 3.0GiB (25.0%)  AVG DCU MEM: 40.0%  AVG DCU "
       "UTL: 15.0%"},
      {94, " Load: 0.50 0.25 1.75  CPU: 3.1%  MEM: 3.0GiB (25.0%)  DCU MEM: 40.0%  DCU UTL: 15.0%"},
  };
  for (const auto& c : cases) {
    Fixture f(c.width);
    f.host = Host(0.5, 0.25, 1.75, 3.14159, 3ULL << 30, 12ULL << 30);
    f.panel.Init();
    f.Tick({{0, Device(0, 10, 30)}, {1, Device(1, 20, 50)}});
    const auto open = Lines(style::StripAnsi(f.panel.ViewFolded(false)));
    ASSERT_EQ(open.size(), 2u);
    // The expected texts are plain ASCII, so their size in bytes is also their width in columns.
    EXPECT_EQ(
        open[0],
        "│" + c.text + std::string(static_cast<size_t>(c.width) - 2 - c.text.size(), ' ') + "│");
    EXPECT_EQ(open[1], "╞" + Repeat("═", static_cast<int>(c.width) - 2) + "╡");
    EXPECT_EQ(Lines(f.panel.ViewFolded(true))[1],
              "╘" + Repeat("═", static_cast<int>(c.width) - 2) + "╛");
    // Unfolded as the last panel, the charts' rule closes the frame.
    const auto last = Lines(style::StripAnsi(f.panel.ViewClosing()));
    ASSERT_EQ(last.size(), 12u);
    // Three frame characters, 77 columns on the left and the width less 80 on the right add up to
    // the full width.
    EXPECT_EQ(last[11],
              "╘" + Repeat("═", 77) + "╧" + Repeat("═", static_cast<int>(c.width) - 80) + "╛");
  }
}

// Laid out again for a new width: every line takes it, the device charts' axis with it, and
// the texts are placed by the same rules as at start.
TEST_F(SysLoad, ResizeLaysThePanelOutAgain) {
  Fixture f(120);
  f.host = Host(0.5, 0.25, 1.75, 3.14159, 3ULL << 30, 12ULL << 30);
  f.panel.Init();
  // Gives the charts points to carry over before the width changes.
  for (int i = 0; i < 30; ++i) {
    f.now += seconds(1);
    f.Tick({{0, Device(0, 10, 30)}, {1, Device(1, 20, 50)}});
  }
  const struct {
    int64_t width;
    const char* axisLabel;  // the device charts' axis, or its oldest label
    // At 180 columns the device axis has 100, room for the 180 s label but not for the 240 s one,
    // which needs 124. At 94 it has 14, too few for any label, so a plain line runs from joint to
    // joint.
    const char* firstRow;   // how the device memory chart's first row begins
  } cases[] = {{180, "180s├", " AVG DCU MEM: 40.0%"}, {94, "┼──────────────┤", " AVG DCU MEM: "}};
  for (const auto& c : cases) {
    f.panel.Resize(c.width);
    const auto lines = Lines(style::StripAnsi(f.panel.View()));
    ASSERT_EQ(lines.size(), 12u) << c.width;
    for (const auto& l : lines) EXPECT_EQ(style::Width(l), c.width) << l;
    // Drops one column less than the check below, as the joint between the halves is part of what
    // is looked for.
    EXPECT_NE(style::DropLeft(lines[5], 78).find(c.axisLabel), std::string::npos) << lines[5];
    EXPECT_TRUE(style::DropLeft(lines[0], 79).starts_with(c.firstRow)) << lines[0];
    EXPECT_EQ(f.panel.View(), f.panel.ViewByJoining()) << c.width;
  }
}

TEST_F(SysLoad, TextsOfTheLoadAndTheDeviceMeans) {
  Fixture f(120);
  f.host = Host(0.5, 0.25, 1.75, 3.14159, 3ULL << 30, 12ULL << 30);
  f.panel.Init();
  f.Tick({{0, Device(0, 10, 30)}, {1, Device(1, 20, 50)}});
  const auto lines = Lines(style::StripAnsi(f.panel.View()));
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_TRUE(lines[0].starts_with("│ Load Average: 0.50 0.25 1.75")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("│ CPU: 3.1%")) << lines[1];
  // The memory text is a single line laid at the bottom of the lower left chart, hence the last
  // row above the closing rule.
  EXPECT_TRUE(lines[10].starts_with("│ MEM: 3.0GiB (25.0%)")) << lines[10];
  EXPECT_NE(lines[0].find("│ AVG DCU MEM: 40.0%"), std::string::npos) << lines[0];
  EXPECT_NE(lines[10].find("│ AVG DCU UTL: 15.0%"), std::string::npos) << lines[10];
  // The sample keeps the figures behind the means, by ascending device id.
  EXPECT_EQ(f.panel.current->DCUUsage, (DeviceFigures{{0, 10}, {1, 20}}));
  EXPECT_EQ(f.panel.current->DCUMemUsage, (DeviceFigures{{0, 30}, {1, 50}}));
}

// View builds the panel row by row; framing and joining the four blocks must give the same
// text, coloured dots and texts that run past a narrow chart included.
TEST_F(SysLoad, RowByRowViewIsTheJoinedOne) {
  // 81 is the narrowest panel that is still built row by row: its device charts have one column,
  // so their texts run past them.
  for (int64_t width : {81, 94, 120, 181, 260}) {
    Fixture f(width);
    for (MyTimeChart* chart :
         {f.panel.SysMem.get(), f.panel.SysCPU.get(), f.panel.DCU.get(), f.panel.DCUMem.get()}) {
      // The profile is set by hand so that the dots carry colour sequences whatever the test's
      // output goes to.
      chart->dataStyle["default"] =
          style::Style().Foreground("#ff3030").SetProfile(style::Profile::Ansi256);
    }
    EXPECT_EQ(f.panel.View(), f.panel.ViewByJoining()) << width << ": no sample yet";
    f.panel.Init();
    for (int i = 0; i < 240; ++i) {
      // The CPU figures run past the chart's top of 100, and some are not a number and are charted
      // as zero.
      const double cpu = i % 50 == 7 ? std::nan("") : (i * 37) % 160;
      // Memory grows by a quarter of a GiB a tick and ends at 59.75 GiB of the 64.
      f.host = Host(i % 90 == 3 ? 1e15 : i / 10.0, 0.25, 1.75, cpu, uint64_t(i) << 28, 64ULL << 30);
      std::map<int64_t, backend::DCUInfo> devices;
      // Ticks without devices add no point to the device charts, so the later frames are also
      // compared with gaps in the data.
      if (i % 40 != 5) {
        devices = {{0, Device(0, static_cast<float>((i * 13) % 130), 30)},
                   {1, Device(1, 20, static_cast<float>((i * 7) % 100))}};
      }
      f.now += seconds(1);
      f.Tick(devices);
      if (i % 6 == 0) {
        EXPECT_EQ(f.panel.View(), f.panel.ViewByJoining()) << width << ", tick " << i;
      }
    }
  }
}

// After Init alone there are no device figures, so the means read N/A and the charts show just
// their base line.
TEST_F(SysLoad, FirstFrameHasUnknownMeansAndFlatCharts) {
  Fixture f(120);
  f.panel.Init();
  const auto lines = Lines(style::StripAnsi(f.panel.View()));
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_NE(lines[0].find("│ AVG DCU MEM: N/A"), std::string::npos) << lines[0];
  EXPECT_NE(lines[10].find("│ AVG DCU UTL: N/A"), std::string::npos) << lines[10];
  // The bottom rows of the upper and the lower charts. Row 10 also carries texts, so a run of
  // eight dots beside them is looked for.
  for (int row : {4, 10}) {
    EXPECT_NE(lines[row].find("⣀⣀⣀⣀⣀⣀⣀⣀"), std::string::npos) << row;
  }
  for (int row : {2, 3, 7, 8, 9}) {
    EXPECT_EQ(lines[row].find("⣀"), std::string::npos) << row << ": " << lines[row];
  }
}

// The means cover the devices whose figure is known; with none known they are unknown and
// their charts get no point (an empty table is the same case).
TEST_F(SysLoad, MeansOfTheKnownFiguresOnly) {
  // Its memory figure stays known while its utilisation is taken away: the memory mean is (30 +
  // 70) / 2 = 50, the utilisation mean 10 / 1 = 10. The device with no figures counts in neither.
  sources::Device noUtil = Device(1, 0, 70);
  noUtil.utilization.reset();
  sources::Device nothing;
  nothing.id = 2;
  struct Case {
    std::string name;
    std::map<int64_t, backend::DCUInfo> devices;
    std::optional<float> util, mem;
    std::string utilText, memText;
  } cases[] = {
      {"one utilisation unknown",
       {{0, Device(0, 10, 30)}, {1, noUtil}, {2, nothing}},
       10,
       50,
       " AVG DCU UTL: 10.0%",
       " AVG DCU MEM: 50.0%"},
      {"nothing known", {{2, nothing}}, {}, {}, " AVG DCU UTL: N/A", " AVG DCU MEM: N/A"},
      {"no devices", {}, {}, {}, " AVG DCU UTL: N/A", " AVG DCU MEM: N/A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(120);
    f.panel.Init();
    // Counted after Init, so the check is on what the tick adds and not on what the chart starts
    // with.
    const size_t before = f.panel.DCU->dataSet.at("default").size();
    f.Tick(c.devices);
    EXPECT_EQ(f.panel.current->DCUUsageAvg, c.util);
    EXPECT_EQ(f.panel.current->DCUMemUsageAvg, c.mem);
    // One value serves both charts because in these cases the two means are known or unknown
    // together.
    const size_t added = c.util ? 1 : 0;
    EXPECT_EQ(f.panel.DCU->dataSet.at("default").size(), before + added);
    EXPECT_EQ(f.panel.DCUMem->dataSet.at("default").size(), before + added);
    if (c.util) {
      EXPECT_EQ(f.panel.DCU->dataSet.at("default").back().Value, *c.util);
    }
    const auto lines = Lines(style::StripAnsi(f.panel.View()));
    EXPECT_NE(lines[10].find(c.utilText), std::string::npos) << lines[10];
    EXPECT_NE(lines[0].find(c.memText), std::string::npos) << lines[0];
  }
}

// The figure that is not a number must become a point at zero and must not disturb the charts'
// range.
TEST_F(SysLoad, NonFiniteFiguresChartZero) {
  Fixture f(120);
  f.host = Host(1, 1, 1, std::numeric_limits<double>::quiet_NaN(), 1, 2);
  f.panel.Init();
  f.Tick({});
  EXPECT_EQ(f.panel.SysCPU->dataSet.at("default").back().Value, 0);
  for (MyTimeChart* w : {f.panel.SysCPU.get(), f.panel.DCU.get(), f.panel.DCUMem.get()}) {
    // The upper bound is still the fixed 100 per cent.
    EXPECT_EQ(w->chart->ViewMaxY(), 100);
  }
}

// A host that cannot be read gives unknown figures for that second: the last sample's would
// pass for current ones.
TEST_F(SysLoad, UnreadableHostIsUnknownNotTheLastSampleAgain) {
  Fixture f(94);
  // Fails from the start, so that Init too has to cope with a host it cannot read.
  f.host = std::unexpected(std::string("open /proc/loadavg: no such file"));
  f.panel.Init();
  EXPECT_NE(f.panel.View().find(" Load Average: N/A"), std::string::npos);

  f.host = Host(2, 3, 4, 55, 1, 2);
  f.now += 1s;
  f.Tick({});
  EXPECT_NE(f.panel.View().find(" Load Average: 2.00 3.00 4.00"), std::string::npos);
  // Fails again after a good sample: now there are old figures that could wrongly be shown.
  f.host = std::unexpected(std::string("gone"));
  f.now += 1s;
  f.Tick({{0, Device(0, 80, 10)}});
  // The sample is new and carries this tick's time, although the host part of it is unknown.
  EXPECT_EQ(f.panel.current->T, f.now);
  EXPECT_FALSE(f.panel.current->HostKnown);
  const std::string view = style::StripAnsi(f.panel.View());
  EXPECT_NE(view.find(" Load Average: N/A"), std::string::npos) << view;
  EXPECT_NE(view.find(" CPU: N/A"), std::string::npos) << view;
  EXPECT_NE(view.find(" MEM: N/A"), std::string::npos) << view;
  EXPECT_EQ(f.panel.current->DCUUsageAvg, 80) << "the devices are still read";
  // The newest CPU point is the one of the tick before, with its 55.
  EXPECT_EQ(f.panel.SysCPU->dataSet.at("default").back().Time, f.now - 1s)
      << "no point for the host";
  EXPECT_EQ(f.panel.SysCPU->dataSet.at("default").back().Value, 55);
}

// At 80 columns the device charts have none left and below that their width is negative, so the
// panel is made by joining blocks. The count of twelve lines has to hold there too, as well as
// before the first sample.
TEST_F(SysLoad, ViewNeverFailsBeforeASampleOrWhenNarrow) {
  for (int64_t width : {94, 80, 79, 40, 0}) {
    Fixture f(width);
    EXPECT_EQ(Lines(f.panel.View()).size(), 12u) << width << " before Init";
    f.panel.Init();
    f.Tick({{0, Device(0, 50, 50)}});
    const auto lines = Lines(style::StripAnsi(f.panel.View()));
    ASSERT_EQ(lines.size(), 12u) << width;
    // The fixed left half and the borders alone take 80 columns, so a narrower panel cannot keep
    // to its width.
    if (width >= 80) {
      for (const auto& l : lines) EXPECT_EQ(style::Width(l), width) << width << ": " << l;
    }
  }
}

TEST_F(SysLoad, HistoryKeepsTheLatest600Samples) {
  Fixture f(94);
  f.panel.Init();
  // The times run from the start to 600 s after it, one sample more than the history holds, so
  // exactly the first one must go. The sample Init takes is not entered in the history.
  for (int i = 0; i < 601; ++i) {
    f.now = kStart + seconds(i);
    f.Tick({});
  }
  EXPECT_EQ(f.panel.SysInfo.Len(), 600u);
  EXPECT_EQ(f.panel.Keys.size(), 600u);
  EXPECT_EQ(f.panel.SysInfo.Get(kStart), nullptr);
  EXPECT_EQ(f.panel.SysInfo.begin()->first, kStart + 1s);
  EXPECT_EQ(f.panel.Keys.top(), kStart + 1s);
}

TEST_F(SysLoad, RepeatedTimeReplacesTheSampleInPlace) {
  Fixture f(94);
  f.panel.Init();
  f.Tick({});
  f.now = kStart + 1s;
  f.Tick({});
  // The clock goes back to a time that already has a sample. The new figures replace the old ones,
  // and the entry keeps its place at the front.
  f.now = kStart;
  f.host = Host(9, 9, 9, 9, 1, 2);
  f.Tick({});
  ASSERT_EQ(f.panel.SysInfo.Len(), 2u);
  EXPECT_EQ(f.panel.SysInfo.begin()->first, kStart);
  EXPECT_EQ(f.panel.SysInfo.begin()->second.Load1, 9);
  // Keys gets an entry for each tick, the repeated time included, while the map holds one sample
  // for a time.
  EXPECT_EQ(f.panel.Keys.size(), 3u);
}

// Neither a key press nor a null snapshot pointer may take a sample, and both give back an empty
// command.
TEST_F(SysLoad, UpdateIgnoresOtherMessages) {
  Fixture f(94);
  f.panel.Init();
  EXPECT_FALSE(f.panel.Update(term::KeyMsg{"q"}));
  EXPECT_FALSE(f.panel.Update(term::Msg(static_cast<ModelMsg*>(nullptr))));
  EXPECT_EQ(f.panel.SysInfo.Len(), 0u);
  EXPECT_EQ(f.panel.RanderColor("\x1b[31mx"), "\x1b[31mx");
}

// Two minutes of ticks with changing figures, ending on fixed texts.
std::string Scenario(int64_t width) {
  Fixture f(width);
  f.panel.Init();
  for (int i = 1; i <= 120; ++i) {
    f.now = kStart + seconds(i);
    // The CPU figure swings between 5 and 95, inside the chart's range, and memory grows by 64 MiB
    // a tick.
    f.host = Host(0.5, 0.25, 1.75, 50 + 45 * std::sin(i / 9.0), (8ULL << 30) + (uint64_t(i) << 26),
                  32ULL << 30);
    // The last tick has fixed figures, so the texts read 3.1% and 25.0% whatever the wave has come
    // to.
    if (i == 120) f.host = Host(0.5, 0.25, 1.75, 3.14159, 8ULL << 30, 32ULL << 30);
    // The first device climbs in steps of 2.5 to 97.5 and falls back to 0 at each fortieth tick.
    // At tick 120 the means are (0 + 20) / 2 = 10 and (30 + 60) / 2 = 45.
    f.Tick({{0, Device(0, static_cast<float>(i % 40) * 2.5f, 30)},
            {1, Device(1, 20, static_cast<float>(i) / 2)}});
  }
  return f.panel.View();
}

TEST_F(SysLoad, GoldenPanels) {
  // Device charts of 14, 40 and 100 columns: with wrapped texts and no axis label, with the 60 s
  // label, and with the 180 s label.
  for (int64_t width : {94, 120, 180}) {
    const std::string view = Scenario(width);
    for (const auto& l : Lines(view)) EXPECT_EQ(style::Width(l), width) << l;
    testutil::ExpectGoldenScreen("sysload_" + std::to_string(width) + ".txt", view);
  }
}

// A minute of known device figures, then a minute in which no device's is known: the means read
// N/A and the device charts end where the last known point stands.
TEST_F(SysLoad, GoldenPanelWithUnknownDeviceFigures) {
  Fixture f(120);
  f.host = Host(0.5, 0.25, 1.75, 3.14159, 8ULL << 30, 32ULL << 30);
  f.panel.Init();
  backend::DCUInfo unknown;
  for (int i = 1; i <= 120; ++i) {
    f.now = kStart + seconds(i);
    if (i <= 60) {
      f.Tick({{0, Device(0, static_cast<float>(i), 40)}});
    } else {
      // The device is still listed but has no figures, so these ticks add no point while the
      // charts' time moves on. The last known utilisation is the 60 of tick 60.
      f.Tick({{0, unknown}});
    }
  }
  testutil::ExpectGoldenScreen("sysload_unknown_120.txt", f.panel.View());
}

}  // namespace
}  // namespace kestu::tui
