#pragma once

// Helpers for the panels' tests: a device with fixed figures, lines of a text and golden screens
// under testdata/.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/kestu/backend/main.h"
#include "cmd/kestu/tui/utils.h"
#include "docker/find.h"
#include "gpu/hysmi.h"
#include "lib/style/style.h"
#include "sources/devices.h"
#include "tests/support/golden.h"
#include "tests/support/screen_text.h"
#include "utils/init.h"

namespace kestu::tui::testutil {

// The panels' tests draw in 24-bit colour wherever they run, in a terminal or not, so their
// golden screens hold every colour of the screen, the same for everyone. Set before main, ahead
// of the first frame.
inline const bool kTrueColourFrames = style::FixDefaultProfile(style::Profile::TrueColor);

// Device `id` of a host of BW200 cards, `mem_used` of its 65520 MiB in use and `util` percent
// busy; temperature and bus id differ by id, ECC is on for the even ids.
inline sources::Device Device(int64_t id, int64_t mem_used, float util) {
  sources::Device d;
  d.id = id;
  d.identity.series = "BW200 PCIe";
  d.performanceLevel = "auto";
  d.temperature = 41.5f + static_cast<float>(id);
  d.powerAverage = 125.25f;
  d.powerCap = 400;
  d.identity.busId = "0000:" + std::to_string(0x10 + id) + ":00.0";
  d.memoryTotalBytes = 65520ULL << 20;
  d.memoryUsedBytes = static_cast<uint64_t>(mem_used) << 20;
  d.memoryUsedPercent = static_cast<float>(100.0 * static_cast<double>(mem_used) / 65520);
  d.utilization = util;
  d.ecc = id % 2 == 0;
  d.powerMode = "Normal";
  return d;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The golden text `name` of the panels' testdata/.
inline std::string Golden(const std::string& name, const std::string& got) {
  return testsupport::Golden("cmd/kestu/tui/testdata/" + name, got);
}

// Checks `frame` against the golden screen `name`: its rows and the pens of its cells.
inline void ExpectGoldenScreen(const std::string& name, const std::string& frame) {
  const std::string got = testsupport::ScreenText(frame);
  EXPECT_EQ(got, Golden(name, got)) << name;
}

// Puts the simulated device tool first on PATH, with `devices` devices and `processes` listed
// processes (each figure fixed when `still`) and no container engine, and starts the packages
// as the program does, so that a model started afterwards reads the simulator.
inline void UseSimulator(const char* devices, const char* processes, bool still) {
  const std::string path = std::string(KESTU_SIM_DIR) + ":/usr/bin:/bin";
  setenv("PATH", path.c_str(), 1);
  setenv("HYSMI_SIM_DEVICES", devices, 1);
  setenv("HYSMI_SIM_PROCS", processes, 1);
  if (still) setenv("HYSMI_SIM_STATIC", "1", 1);
  setenv("DOCKER_HOST", "unix:///nonexistent/kestu-test.sock", 1);
  utils::Init();
  gpu::Init();
  docker::Init();
  backend::Init();
  Init();
}

}  // namespace kestu::tui::testutil
