/*
 * Drives the fleet screen without a terminal or a server: messages go in through Update, and the
 * drawn text, the wanted refresh or the returned command is checked. Fleet3 supplies the answers
 * of a small fleet, and the fixture turns them into a RefreshMsg through Build and hands that to
 * the screen. Commands that the screen returns do nothing until a test calls them, so a refresh
 * ends only when a test delivers its message. Time comes from now_ and the terminal size is fixed,
 * which keeps the golden screens the same from run to run.
 */
#include "cmd/kestu-fleet/screen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <ranges>

#include "lib/style/style.h"
#include "tests/support/golden.h"
#include "tests/support/screen_text.h"

namespace kestu::fleet {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Golden screens hold every colour, the same wherever the test runs.
const bool kTrueColour = style::FixDefaultProfile(style::Profile::TrueColor);

// 2026-12-20 04:54:05 UTC.
const auto kAt = std::chrono::system_clock::from_time_t(1798174445);

// The list is taken by value so that the labels can be moved out of it; a nullopt value stays in
// the sample as an unknown figure.
Answer Series(std::vector<std::pair<Labels, std::optional<double>>> series) {
  Answer a;
  for (auto& [labels, value] : series) a.samples.push_back({std::move(labels), value});
  return a;
}

// The dcu label is added only when given, so the same helper labels both a host's figures and
// those of one device.
Labels Host(const std::string& instance, const std::string& dcu = "") {
  Labels l{{"instance", instance}, {"job", "kestu"}};
  if (!dcu.empty()) l.emplace_back("dcu", dcu);
  return l;
}

// Three hosts: gpu-01 busy and whole, gpu-02 down, gpu-03 with a failing device source and
// one device of unknown utilisation.
Answers Fleet3() {
  // A double, because sample values are doubles: 96 * gib of 256 * gib is 37.5% of gpu-01's
  // memory.
  const double gib = 1024.0 * 1024 * 1024;
  // gpu-02 appears under Up alone, with 0, so its other figures are all unknown; gpu-03 has no
  // temperature. Several tests lean on these gaps, so filling one in changes the expected orders
  // and screens.
  Answers a{
      {Ask::Up,
       Series({{Host("gpu-01:9448"), 1}, {Host("gpu-02:9448"), 0}, {Host("gpu-03:9448"), 1}})},
      {Ask::SourceFailing, Series({{Host("gpu-01:9448"), 1}, {Host("gpu-03:9448"), 0}})},
      {Ask::Dcus, Series({{Host("gpu-01:9448"), 4}, {Host("gpu-03:9448"), 2}})},
      {Ask::Utilization, Series({{Host("gpu-01:9448"), 0.625}, {Host("gpu-03:9448"), 0.1}})},
      {Ask::MemoryUsed, Series({{Host("gpu-01:9448"), 96 * gib}, {Host("gpu-03:9448"), 2 * gib}})},
      {Ask::MemoryTotal,
       Series({{Host("gpu-01:9448"), 256 * gib}, {Host("gpu-03:9448"), 128 * gib}})},
      {Ask::Temperature, Series({{Host("gpu-01:9448"), 78.5}})},
      {Ask::Power, Series({{Host("gpu-01:9448"), 1150}, {Host("gpu-03:9448"), 200}})},
      {Ask::Hottest, Series({{Host("gpu-01:9448", "3"), 78.5}})},
      {Ask::Alerts, Series({{{}, 2}})},
      {Ask::Cells, Series({{Host("gpu-01:9448", "0"), 0.0},
                           {Host("gpu-01:9448", "1"), 0.5},
                           {Host("gpu-01:9448", "2"), 1.0},
                           {Host("gpu-01:9448", "3"), 1.0},
                           {Host("gpu-03:9448", "0"), 0.1},
                           {Host("gpu-03:9448", "1"), std::nullopt}})},
      {Ask::Holders, Series({{{{"instance", "gpu-01:9448"}, {"slurm_job", "4242"}}, 1}})},
  };
  return a;
}

// Holds one screen and everything its callbacks touch. The callbacks capture `this` and read the
// fields when called, so a test can change now_ and see it in the next View.
class ScreenTest : public testing::Test {
 protected:
  // The zone is set before any test draws a time, and tzset comes after setenv because it is what
  // makes the C library read TZ again.
  static void SetUpTestSuite() {
    setenv("TZ", "UTC", 1);
    tzset();
  }

  // The command returned by Init is dropped, so wants_ records only the refreshes that a test runs
  // itself. Ten lines of terminal are enough to show all three hosts.
  ScreenTest()
      : screen_({.server = "http://prom:9090",
                 .refresh = std::chrono::seconds(5),
                 .run =
                     [this](const Want& w) {
                       wants_.push_back(w);
                       return RefreshMsg{};
                     },
                 .cancel = [this] { ++cancels_; },
                 .size =
                     [] {
                       return term::Size{100, 10};
                     },
                 .now = [this] { return now_; }}) {
    screen_.Init();
  }

  // The refresh's answer arriving, built as the program builds it.
  void Answer(const Answers& answers, const Want& want = {}) {
    // Build fills the message from the answers for the same want that the message carries. Inside
    // the fixture the name Answer means this method and hides the type, which is why Series stands
    // outside the class.
    RefreshMsg msg;
    msg.want = want;
    msg.at = kAt;
    msg.took = std::chrono::milliseconds(42);
    Build(want, answers, msg);
    screen_.Update(term::Msg(msg));
  }

  // Carries no figures, only the reason, and is stamped ten seconds after kAt so that the
  // failure's time differs from that of the figures.
  void Fail(const std::string& why) {
    RefreshMsg msg;
    msg.at = kAt + std::chrono::seconds(10);
    msg.error = why;
    screen_.Update(term::Msg(msg));
  }

  // Returns the screen's command, so a test can tell a key that asks for work from one that only
  // changes the view.
  term::Cmd Key(const std::string& k) { return screen_.Update(term::Msg(term::KeyMsg{k})); }

  void ExpectGolden(const std::string& name) {
    const std::string got = testsupport::ScreenText(screen_.View());
    EXPECT_EQ(got, testsupport::Golden("cmd/kestu-fleet/testdata/" + name, got)) << name;
  }

  // screen_ is declared last because its callbacks use the fields above it: they exist before it
  // is built and outlive it.
  std::vector<Want> wants_;
  int cancels_ = 0;
  std::chrono::system_clock::time_point now_ = kAt + std::chrono::seconds(1);
  Screen screen_;
};

TEST_F(ScreenTest, HostsView) {
  Answer(Fleet3());
  ExpectGolden("hosts.txt");
}

TEST_F(ScreenTest, WaitsForTheFirstAnswer) {
  EXPECT_THAT(screen_.View(), HasSubstr("waiting for the first answer from http://prom:9090"));
}

// The server failing keeps the last figures, greyed, with their age and why.
TEST_F(ScreenTest, AFailingServerGreysTheLastFigures) {
  Answer(Fleet3());
  now_ = kAt + std::chrono::seconds(35);
  Fail("no answer from http://prom:9090 within 5000 ms");
  ExpectGolden("hosts_failing.txt");
  // The next answer brings the colours back.
  Answer(Fleet3());
  // now_ still stands 35 seconds after kAt, so the age cannot be missing because the figures are
  // fresher; it has to go because the failure is over.
  EXPECT_THAT(style::StripAnsi(screen_.View()), Not(HasSubstr("ago")));
}

TEST_F(ScreenTest, SortsAndInverts) {
  Answer(Fleet3());
  auto order = [&] {
    std::vector<std::string> hosts;
    for (const auto& line : style::StripAnsi(screen_.View()) | std::views::split('\n')) {
      std::string l(line.begin(), line.end());
      // The fleet line names the hottest device's host as well, so it is skipped; six characters
      // from "gpu-0" give the name, as in "gpu-01".
      if (l.find("gpu-0") != std::string::npos && l.find("hottest") == std::string::npos)
        hosts.push_back(l.substr(l.find("gpu-0"), 6));
    }
    return hosts;
  };
  EXPECT_EQ(order(), (std::vector<std::string>{"gpu-01", "gpu-02", "gpu-03"}));
  Key(">");  // utilisation, busiest first; the down host's is unknown and goes last
  EXPECT_THAT(screen_.View(), HasSubstr("UTIL▼"));
  EXPECT_EQ(order(), (std::vector<std::string>{"gpu-01", "gpu-03", "gpu-02"}));
  // Inverting swaps the known values, 0.1 before 0.625, but the unknown one stays last in both
  // directions.
  Key("I");
  EXPECT_EQ(order(), (std::vector<std::string>{"gpu-03", "gpu-01", "gpu-02"}));
  // The first step returns to the column the list started with, the second reaches the state.
  Key("<");
  Key("<");  // state, trouble first
  EXPECT_THAT(screen_.View(), HasSubstr("STATE▲"));
  Key("I");
  EXPECT_EQ(order(), (std::vector<std::string>{"gpu-02", "gpu-03", "gpu-01"}));
}

TEST_F(ScreenTest, FiltersByARegularExpression) {
  Answer(Fleet3());
  // The text `0[` opens a character class without closing it, so RE2 rejects it.
  for (const char* k : {"/", "0", "[", "enter"}) Key(k);
  EXPECT_THAT(screen_.View(), HasSubstr("bad filter"));
  // The two backspaces make sure nothing of the rejected `0[` is left. `[23]` then matches gpu-02
  // and gpu-03, and nothing in gpu-01:9448, port included.
  for (const char* k : {"/", "backspace", "backspace", "[", "2", "3", "]", "enter"}) Key(k);
  const std::string view = style::StripAnsi(screen_.View());
  EXPECT_THAT(view, HasSubstr("filter: [23]"));
  EXPECT_THAT(view, HasSubstr("gpu-02"));
  EXPECT_THAT(view, HasSubstr("gpu-03"));
  EXPECT_THAT(view, Not(HasSubstr("gpu-01:9448 up")));
  // While typing, q is text, not quit.
  Key("/");
  EXPECT_FALSE(Key("q"));
  EXPECT_EQ(cancels_, 0);
  Key("esc");
  EXPECT_THAT(style::StripAnsi(screen_.View()), HasSubstr("gpu-01:9448"));
}

TEST_F(ScreenTest, EnterOpensTheHostAndEscGoesBack) {
  Answer(Fleet3());
  Key("down");
  Key("down");
  Key("enter");
  EXPECT_EQ(screen_.Wanted().host, "gpu-03:9448");
  // Only the fleet's answer has come, so the page has nothing of this host to show yet.
  EXPECT_THAT(screen_.View(), HasSubstr("asking the server about gpu-03:9448"));
  Key("esc");
  EXPECT_EQ(screen_.Wanted().host, std::nullopt);
  // The rows on screen are what the next refresh details.
  EXPECT_EQ(screen_.Wanted().rows,
            (std::vector<std::string>{"gpu-01:9448", "gpu-02:9448", "gpu-03:9448"}));
}

// A move that brings other hosts into view asks for their detail alone, at once; the list
// shows it until the next refresh of the fleet brings its own.
TEST_F(ScreenTest, ScrollingAsksForTheRowsBroughtIntoView) {
  // This screen gets no Init, so no refresh is started before the answer below. It also runs on
  // the system clock, so the test checks no ages.
  screen_ = Screen({.server = "http://prom:9090",
                    .run =
                        [this](const Want& w) {
                          wants_.push_back(w);
                          return RefreshMsg{};
                        },
                    .size =
                        [] {
                          return term::Size{100, 7};
                        }});  // two rows on screen
  Answers fleet = Fleet3();
  // Cells and holders are the detail of single rows; without them here, what the list shows of
  // gpu-03's devices can only come from the second message.
  fleet.erase(Ask::Cells);
  fleet.erase(Ask::Holders);
  Answer(fleet, {.rows = {"gpu-01:9448", "gpu-02:9448"}});
  EXPECT_FALSE(Key("down"));  // still on screen
  // The selection moves from the second row to the third, so the top moves from gpu-01 to gpu-02.
  auto cmd = Key("down");
  ASSERT_TRUE(cmd);
  // Calling the command is what runs the callback and records the want; the cast throws if it
  // returns another kind of message.
  const auto msg = std::any_cast<RefreshMsg>(cmd());
  ASSERT_EQ(wants_.size(), 1u);
  EXPECT_TRUE(wants_[0].rows_only);
  // Both rows in view are asked for, though gpu-02 was among the rows of the first answer.
  EXPECT_EQ(wants_[0].rows, (std::vector<std::string>{"gpu-02:9448", "gpu-03:9448"}));
  EXPECT_FALSE(Key("down"));  // the end of the list: nothing new in view

  RefreshMsg rows;
  // The want has rows_only set, which marks the message as detail to add and not as new figures
  // for the fleet.
  rows.want = wants_[0];
  Build(rows.want, {{Ask::Cells, Fleet3()[Ask::Cells]}, {Ask::Holders, Fleet3()[Ask::Holders]}},
        rows);
  screen_.Update(term::Msg(rows));
  const std::string view = style::StripAnsi(screen_.View());
  // Device 0 at 0.1 is drawn as a block, device 1 with its unknown value as a dot.
  EXPECT_THAT(view, HasSubstr("gpu-03:9448  failing  10.0% █·"));
  // The fleet's figures stay those of the last full refresh.
  EXPECT_THAT(view, HasSubstr("hosts 2 up / 1 down / 3 total"));
}

// Regression: a list scrolled down that the next answer shortened showed no row at all.
TEST_F(ScreenTest, AShorterListStaysInView) {
  screen_ = Screen({.server = "http://prom:9090",
                    .run = [](const Want&) { return RefreshMsg{}; },
                    .size =
                        [] {
                          return term::Size{100, 7};
                        }});  // two rows on screen
  Answer(Fleet3());
  // Selects the third host with the second at the top; with one host left, both positions must
  // come back to the first row.
  Key("end");
  Answers one = Fleet3();
  // Only Up is cut to one host; the other series still name gpu-03.
  one[Ask::Up] = Series({{Host("gpu-01:9448"), 1}});
  Answer(one);
  EXPECT_THAT(style::StripAnsi(screen_.View()), HasSubstr("> gpu-01:9448"));
}

TEST_F(ScreenTest, TabCyclesTheLists) {
  Answer(Fleet3());
  // The lists go hosts, jobs, users and back to hosts, and Wanted follows the one on screen.
  Key("tab");
  EXPECT_TRUE(screen_.Wanted().workloads);
  EXPECT_THAT(screen_.View(), HasSubstr("JOB / POD / CONTAINER"));
  Key("tab");
  EXPECT_TRUE(screen_.Wanted().users);
  Key("tab");
  EXPECT_FALSE(screen_.Wanted().users);
  EXPECT_THAT(screen_.View(), HasSubstr("HOST"));
}

TEST_F(ScreenTest, QuitEndsTheRefreshInFlight) {
  Answer(Fleet3());
  ASSERT_TRUE(Key("q"));
  // The returned command has not been run, so the cancelling happens while the key is handled.
  EXPECT_EQ(cancels_, 1);
  ASSERT_TRUE(Key("ctrl+c"));
  EXPECT_EQ(cancels_, 2);
}

TEST_F(ScreenTest, HelpLiesOverTheScreen) {
  Answer(Fleet3());
  Key("h");
  EXPECT_THAT(screen_.View(), HasSubstr("╒═ help"));
  Key("esc");
  EXPECT_THAT(screen_.View(), Not(HasSubstr("╒═ help")));
}

}  // namespace
}  // namespace kestu::fleet
