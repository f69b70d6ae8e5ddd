// The bars and the charts at every colour depth a terminal may have: each golden screen holds
// the device table and the load panel drawn in one profile, so a bar or a chart that sends
// 24-bit colour to a terminal of fewer colours shows in its pens.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "cmd/kestu/tui/dcuinfo.h"
#include "cmd/kestu/tui/sysload.h"
#include "cmd/kestu/tui/testutil.h"
#include "cmd/kestu/tui/utils.h"
#include "lib/style/style.h"

namespace kestu::tui {
namespace {

using namespace std::chrono;
using Clock = system_clock;

const Clock::time_point kStart = sys_days{2025y / March / 7} + 12h;

utils::SysInfo Host(int second) {
  utils::SysInfo s;
  s.LoadAverage1 = 0.5;
  s.LoadAverage5 = 0.25;
  s.LoadAverage15 = 1.75;
  s.CPUPercent = (second * 17) % 100;
  s.MemTotal = 64ULL << 30;
  s.MemUsage = (20ULL + static_cast<uint64_t>(second % 7)) << 30;
  s.MemUsagePercent = 100.0 * static_cast<double>(s.MemUsage) / static_cast<double>(s.MemTotal);
  return s;
}

std::map<int64_t, backend::DCUInfo> Devices(int second) {
  return {{0, testutil::Device(0, 30000, static_cast<float>((second * 11) % 100))},
          {1, testutil::Device(1, 52000, 95)}};
}

// The device table and the load panel of a 120-column screen after a minute of samples, drawn
// in `profile`.
std::string PanelsIn(style::Profile profile) {
  constexpr int64_t kWidth = 120;
  ModelDCUInfo devices(kWidth, 40);
  devices.SetColorProfile(profile);
  devices.Init();

  Clock::time_point now = kStart;
  int second = 0;
  ModelSysLoad load(
      kWidth, [&] { return Host(second); }, [&] { return now; });
  load.SetColorProfile(profile);
  load.Init();
  ModelMsg msg;
  for (; second < 60; ++second) {
    now += seconds(1);
    msg.t = now;
    msg.DCUInfo = Devices(second);
    devices.Update(term::Msg(&msg));
    load.Update(term::Msg(&msg));
  }
  return devices.View() + load.View();
}

class ColourDepth : public testing::Test {
 protected:
  static void SetUpTestSuite() { Init(); }
};

TEST_F(ColourDepth, BarsAndChartsTakeTheTerminalsDepth) {
  const struct {
    style::Profile profile;
    const char* golden;
    // Colour parameters of a deeper profile, which this one must never send.
    std::vector<std::string> never;
  } cases[] = {
      {style::Profile::TrueColor, "depth_truecolor.txt", {}},
      {style::Profile::Ansi256, "depth_256.txt", {"38;2;"}},
      {style::Profile::Ansi16, "depth_16.txt", {"38;2;", "38;5;"}},
      {style::Profile::None, "depth_none.txt", {"\x1b["}},
  };
  for (const auto& c : cases) {
    const std::string frame = PanelsIn(c.profile);
    testutil::ExpectGoldenScreen(c.golden, frame);
    for (const auto& sequence : c.never) {
      EXPECT_EQ(frame.find(sequence), std::string::npos) << c.golden << " sends " << sequence;
    }
  }
}

}  // namespace
}  // namespace kestu::tui
