// A program in which gpu::Init() never runs: every query and parser says so instead of
// answering with empty records.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "gpu/hysmi.h"
#include "tests/support/tempdir.h"

namespace kestu::gpu {
namespace {

constexpr const char* kNotReady = "gpu: patterns not compiled; call gpu::Init() first";

template <typename T>
std::string errorOf(const Result<T>& r) {
  return r ? "no error" : r.error();
}

TEST(BeforeInit, EveryQueryAndParserFails) {
  // A tool that would answer the version query: without the patterns it must not count as read.
  testsupport::TempDir dir;
  dir.Write("hy-smi",
            "#!/bin/sh\ncase \"$1\" in --version) echo 'version 1.6.0 (x)';;"
            " --showdriverversion) echo 'Driver Version: 6.3';; esac\n",
            0755);
  testsupport::ScopedEnv path("PATH", dir.path() + ":" + std::getenv("PATH"));

  const std::string report = "HCU[0]: Card Series: K100\n";
  const std::pair<const char*, std::function<std::string()>> calls[] = {
      {"GetHYVersionInfo", [] { return errorOf(GetHYVersionInfo()); }},
      {"parseSMIAllReport", [&] { return errorOf(parseSMIAllReport(report)); }},
      {"parseRunningInfo", [] { return errorOf(parseRunningInfo("HCU Temp\n0 40C\n")); }},
      {"parseDCUPidInfo", [] { return errorOf(parseDCUPidInfo("PID: 1\n")); }},
      {"parseEccInfo", [] { return errorOf(parseEccInfo("HCU[0]: ECC on\n")); }},
      {"parseDCUMemInfo", [] { return errorOf(parseDCUMemInfo("HCU[0]: vram Total Memory")); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(call(), kNotReady) << name;
  EXPECT_EQ(parseSMIAllOutput(0, "Card Series: K100"), std::nullopt);
}

}  // namespace
}  // namespace kestu::gpu
