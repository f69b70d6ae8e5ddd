#include "cmd/kestu/tui/header.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/kestu/tui/testutil.h"
#include "cmd/kestu/tui/utils.h"
#include "lib/style/style.h"

namespace kestu::tui {
namespace {

using testutil::Lines;

class HeaderTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The header prints local time, so the zone is fixed before any view is drawn; localtime_r
    // need not reread TZ by itself, hence tzset.
    setenv("TZ", "UTC", 1);
    tzset();
    Init();
  }

  // 2025-03-07 09:05:02 UTC.
  static std::string ViewOf(std::string my, std::string driver, std::string smi) {
    auto version = std::make_shared<gpu::HYVersionInfo>();
    version->SMIVersion = std::move(smi);
    version->DriverVersion = std::move(driver);
    ModelMsg msg;
    msg.t = Clock::from_time_t(1741338302) + std::chrono::milliseconds(7);
    msg.MyVersion = std::move(my);
    msg.Version = version;
    ModelHeader header;
    header.Init();
    // Update must follow Init, which sets the time to now; the snapshot's fixed time then replaces
    // it. The message holds only a pointer, so msg has to outlive this call.
    header.Update(term::Msg(&msg));
    return header.View();
  }
};

TEST_F(HeaderTest, BasicScreen) {
  const std::string view = ViewOf("1.0.0", "6.3.8-V1.5.2", "1.6.0");
  testutil::ExpectGoldenScreen("header_basic.txt", view);
  const auto lines = Lines(view);
  ASSERT_EQ(lines.size(), 6u);
  // The cells take 18 + 35 + 24 = 77 columns, and the two borders make 79.
  for (const auto& l : lines) EXPECT_EQ(style::Width(l), 79) << l;
  EXPECT_EQ(view.back(), '\n');
}

TEST_F(HeaderTest, FirstCellIsEighteenColumns) {
  const auto lines = Lines(style::StripAnsi(ViewOf("1.0.0", "", "")));
  ASSERT_GE(lines.size(), 3u);
  // substr counts bytes: the bar is several bytes but one column, so its size is added to the
  // cell's 18 ASCII characters.
  EXPECT_EQ(lines[2].substr(0, std::string("│").size() + 18), "│ kestu: 1.0.0     ");
}

TEST_F(HeaderTest, EmptyVersionsShowTheLabels) {
  ModelHeader header;
  const auto lines = Lines(style::StripAnsi(header.View()));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[2],
            "│ kestu:            Driver Version:                    SMI Version:           │");
  // The timestamp takes 19 characters, even for the default time of a header without Init; 19 + 28
  // spaces + 32 for the hint gives 79.
  EXPECT_EQ(lines[0].substr(19), std::string(28, ' ') + "(Press h for help or q for quit)");
}

// Regression: a version too long for its cell wrapped onto a second line, pushing the cells
// after it down and the frame out of line with the table below. The cell now keeps the start of
// its text, marks the cut with "…" and stays the width it has.
TEST_F(HeaderTest, LongVersionIsCutToItsCell) {
  // Each cell loses two columns to padding. The driver cell has 35 - 2 = 33; its label takes 16,
  // which leaves 17: sixteen characters of the version and the ellipsis.
  const struct {
    std::string my, driver, smi;
    std::string row;  // the version row
  } cases[] = {
      {"1.0.0", "6.2.31-1234567890ab", "1.6.0",
       "│ kestu: 1.0.0      Driver Version: 6.2.31-123456789…  SMI Version: 1.6.0     │"},
      {"1.0.0", std::string(40, 'd'), "1.6.0",
       "│ kestu: 1.0.0      Driver Version: dddddddddddddddd…  SMI Version: 1.6.0     │"},
      {"1.0.0-rc.1+build.77", "6.3.8", "1.6.0-internal-build",
       "│ kestu: 1.0.0-rc…  Driver Version: 6.3.8              SMI Version: 1.6.0-in… │"},
  };
  for (const auto& c : cases) {
    const auto lines = Lines(style::StripAnsi(ViewOf(c.my, c.driver, c.smi)));
    ASSERT_EQ(lines.size(), 6u) << c.row;
    EXPECT_EQ(lines[2], c.row);
    for (const auto& l : lines) EXPECT_EQ(style::Width(l), 79) << l;
  }
}

TEST_F(HeaderTest, IgnoresOtherMessages) {
  ModelHeader header;
  const std::string before = header.View();
  header.Update(term::Msg(term::KeyMsg{"q"}));
  header.Update(term::Msg(42));
  EXPECT_EQ(header.View(), before);
}

}  // namespace
}  // namespace kestu::tui
