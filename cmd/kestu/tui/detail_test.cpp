/*
 * Feeds the device page made-up snapshots and checks the text it draws. Page plays two minutes of
 * them and opens the page midway, so the charts are filled both from the history and by live
 * updates. The results are compared with stored screens, and further tests cover a limited height,
 * a device that is not listed and a closed page.
 */
#include "cmd/kestu/tui/detail.h"

#include <gtest/gtest.h>

#include "cmd/kestu/backend/testing.h"
#include "cmd/kestu/tui/testutil.h"

namespace kestu::tui {
namespace {

using testutil::Lines;

// Device 2 with every figure of the full report.
sources::Device Everything(float util, float temp, float power) {
  sources::Device d = testutil::Device(2, 16384, util);
  d.temperature = temp;
  d.powerAverage = power;
  auto& id = d.identity;
  id.vendor = "Example Accelerators";
  id.serialNumber = "SN00042";
  id.deviceId = "0x6210";
  id.vbiosVersion = "113-D1630200-100";
  id.memoryVendor = "samsung";
  id.firmware = {"78", "78", "17", "8", "8", "55.45.0"};
  // The offsets make the four readings differ, so a mixed-up sensor would change the screen.
  d.sensors = {temp, temp + 3, temp + 5, temp + 1};
  d.voltageMillivolts = 806;
  // Each clock is a level and a frequency in hertz: this one reads "1200MHz (level 4)".
  d.sclk = {4, 1.2e9};
  d.mclk = {3, 1.2e9};
  d.fclk = {1, 1.6e9};
  d.socclk = {2, 9.6e8};
  d.pcie = {1, 16, 16e9, 6.19e8};
  d.pcieReplays = 3;
  return d;
}

// 3723 seconds are 1 hour, 2 minutes and 3 seconds, so each part of the time differs.
backend::DCUProcessInfo Process(int32_t pid, std::string user, std::string cmd) {
  return backend::testing::Row(2, pid, 8 << 10, 0,
                               sources::ProcessFacts{.user = std::move(user),
                                                     .cpuPercent = 97.5,
                                                     .memoryPercent = 1.5f,
                                                     .cpuSeconds = 3723,
                                                     .commandLine = std::move(cmd)});
}

// Two minutes of a device warming up, one snapshot a second, then the page opened.
ModelDeviceDetail Page(int64_t width, const std::function<sources::Device(int)>& at) {
  ModelDeviceDetail page(width);
  // A fixed instant instead of the real clock, so that each run hands the charts the same times.
  const Clock::time_point start{std::chrono::seconds(1798761600)};
  for (int s = 0; s <= 120; ++s) {
    ModelMsg msg;
    msg.t = start + std::chrono::seconds(s);
    msg.DCUInfo = {{2, backend::DCUInfo(at(s))}};
    msg.DCUPidInfo = {{2,
                       {Process(4301, "alice", "python train.py --config llama.yaml"),
                        Process(4302, "bob", "./bench --iters 100")}}};
    page.Update(msg);
    // Samples 0 to 60 reach the charts through the history, as Update has already stored the
    // sixtieth, and 61 to 120 arrive one by one while the page is open.
    if (s == 60) page.Open(2, msg.t);
  }
  return page;
}

TEST(ModelDeviceDetail, MatchesTheGoldenScreens) {
  const struct {
    std::string name;
    int64_t width;
    std::function<sources::Device(int)> at;
  } cases[] = {
      {"every_figure", 120,
       [](int s) {
         // The integer division makes the use climb in whole percents: 0 at the start, 40 at
         // second 60, 80 at second 120. Temperature ends at 60 and power at 220.
         return Everything(static_cast<float>(s * 80 / 120), 40.0f + static_cast<float>(s) / 6,
                           100.0f + static_cast<float>(s));
       }},
      // Nothing but the id: every figure reads N/A and the charts stay empty.
      {"unknown", 94,
       [](int) {
         sources::Device d;
         d.id = 2;
         return d;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto page = Page(c.width, c.at);
    const std::string view = page.View();
    testutil::ExpectGoldenScreen("detail_" + c.name + "_" + std::to_string(c.width) + ".txt", view);
    // Width counts display columns, so a row that sticks out or falls short of the border fails
    // here.
    for (const auto& line : Lines(view)) EXPECT_EQ(style::Width(line), c.width) << line;
  }
}

TEST(ModelDeviceDetail, TheProcessesGiveWayToTheRows) {
  const auto page = Page(120, [](int s) { return Everything(50, 60, static_cast<float>(s)); });
  const auto lines = Lines(page.View(24));
  ASSERT_EQ(lines.size(), 24u);
  // The bottom left corner shows that the closing rule survived the cut.
  EXPECT_TRUE(lines.back().starts_with("╘"));
  EXPECT_EQ(page.View().find("not in the last reading"), std::string::npos);
}

TEST(ModelDeviceDetail, ADeviceNotInTheReadingSaysSo) {
  ModelDeviceDetail page(94);
  ModelMsg msg;
  page.Update(msg);
  // Device 7 was never sampled, so its charts are built from an empty history.
  page.Open(7, msg.t);
  EXPECT_NE(page.View().find("not in the last reading"), std::string::npos);
  page.Close();
  EXPECT_EQ(page.View(), "");
}

}  // namespace
}  // namespace kestu::tui
