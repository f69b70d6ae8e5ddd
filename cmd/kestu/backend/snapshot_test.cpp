/*
 * Checks the JSON layout and its text on snapshots built by hand, so no device tool or container
 * engine is needed. The fixture pairs a device and a process that have figures with ones that have
 * none, which lets one test check both that known zeros and false survive and that unknowns become
 * null. The other tests cover a snapshot with nothing in it and text that is not UTF-8.
 */
#include "cmd/kestu/backend/snapshot.h"

#include <gtest/gtest.h>

#include <functional>

namespace kestu::backend {
namespace {

using json = nlohmann::ordered_json;

Snapshot Fixture() {
  Snapshot s;
  s.time = std::chrono::system_clock::time_point(std::chrono::seconds(1798761600));
  s.host = "node-7";
  // The tool's version comes first; the empty driver version must come out as null.
  s.versions = gpu::HYVersionInfo{"1.6.0", ""};
  sources::Device known;
  known.id = 0;
  known.identity.series = "K100";
  known.temperature = 45.5f;
  known.powerAverage = 120.3f;  // not exactly a double's 120.3
  known.pcie.width = 16;
  // 6656 MiB is 6979321856 bytes, more than 32 bits can hold.
  known.memoryUsedBytes = 6656ull << 20;
  known.ecc = false;
  sources::Device unknown;
  unknown.id = 1;
  s.devices = {{0, known}, {1, unknown}};
  sources::DeviceProcess listed;
  listed.dcu = 0;
  listed.pid = 4242;
  listed.sdma = 0;
  listed.facts = sources::ProcessFacts{};
  listed.facts->pid = 4242;
  listed.facts->user = "";  // no account has its uid
  listed.facts->cpuPercent = 0.0;
  listed.facts->commandLine = "python train.py";
  listed.facts->workload = {"3f4a9c2e1b7d", "", "77"};
  listed.facts->startTicks = 1000;
  // Has no facts, device memory or sdma, so only its device and pid are known.
  sources::DeviceProcess gone;
  gone.dcu = 1;
  gone.pid = 99;
  s.processes = {listed, gone};
  return s;
}

TEST(SnapshotJson, KnownFiguresAsTheyAreAndUnknownOnesAsNull) {
  const json j = SnapshotJson(Fixture(), "1.0.0");
  EXPECT_EQ(j["schema"], kSnapshotSchema);
  EXPECT_EQ(j["time"], "2027-01-01T00:00:00Z");
  // Comparing ordered_json objects compares the order of their fields too.
  EXPECT_EQ(j["versions"], (json{{"kestu", "1.0.0"}, {"driver", nullptr}, {"hy_smi", "1.6.0"}}));

  const auto& devices = j["devices"];
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0]["name"], "K100");
  EXPECT_EQ(devices[0]["temperature_c"], 45.5);
  EXPECT_EQ(devices[0]["power_average_w"], 120.3) << "as the tool printed it";
  EXPECT_EQ(devices[0]["pcie"]["width"], 16);
  EXPECT_EQ(devices[0]["memory_used_bytes"], 6656ull << 20);
  EXPECT_EQ(devices[0]["ecc"], false) << "a known false is not unknown";
  // Every figure, those in groups too.
  std::function<void(const json&, const std::string&)> allNull = [&](const json& node,
                                                                     const std::string& at) {
    for (const auto& [field, value] : node.items()) {
      // These two are known for every device: the id is its key, and in_full_report is a plain
      // true or false.
      if (field == "id" || field == "in_full_report") continue;
      if (value.is_object()) {
        // Groups stay objects even when nothing in them is known, so the walk goes down to the
        // single figures. `at` collects the path, such as "pcie.width", for the failure message.
        allNull(value, at + field + ".");
      } else {
        EXPECT_TRUE(value.is_null()) << at << field << " of a device no source gave a figure for";
      }
    }
  };
  allNull(devices[1], "");
  EXPECT_EQ(devices[1]["in_full_report"], false);

  const auto& processes = j["processes"];
  ASSERT_EQ(processes.size(), 2u);
  EXPECT_EQ(processes[0]["cpu_percent"], 0.0) << "a known 0 stays 0";
  EXPECT_EQ(processes[0]["sdma"], 0);
  EXPECT_EQ(processes[0]["start_ticks"], 1000);
  EXPECT_EQ(processes[0]["workload"],
            (json{{"container", "3f4a9c2e1b7d"}, {"pod_uid", nullptr}, {"slurm_job", "77"}}));
  EXPECT_TRUE(processes[0]["user"].is_null());
  for (const auto& [field, value] : processes[1].items()) {
    if (field == "device" || field == "pid") continue;
    if (field == "workload") {
      for (const auto& [part, v] : value.items()) EXPECT_TRUE(v.is_null()) << part;
      continue;
    }
    EXPECT_TRUE(value.is_null()) << field << " of a process that ended before it was read";
  }
}

TEST(SnapshotJson, NoVersionsNoDevicesNoProcesses) {
  Snapshot s;
  // A default snapshot has no versions and an empty host, yet every top-level field must still be
  // written.
  const json j = SnapshotJson(s, "1.0.0");
  EXPECT_TRUE(j["versions"]["driver"].is_null());
  EXPECT_TRUE(j["versions"]["hy_smi"].is_null());
  EXPECT_TRUE(j["host"].is_null());
  EXPECT_EQ(j["devices"], json::array());
  EXPECT_EQ(j["processes"], json::array());
}

// A text that is not UTF-8 reaches the output replaced, and the output is read back whole.
TEST(SnapshotText, BytesThatAreNotUtf8AreReplaced) {
  auto s = Fixture();
  // The dash ends the second hex escape, so exactly two invalid bytes stand between "node" and
  // "-7".
  s.host = "node\xff\xfe-7";
  const std::string text = SnapshotText(SnapshotJson(s, "1.0.0"));
  const json back = json::parse(text);
  // EF BF BD is U+FFFD in UTF-8, expected twice because each bad byte is replaced on its own.
  EXPECT_EQ(back["host"], "node\xEF\xBF\xBD\xEF\xBF\xBD-7");
  EXPECT_EQ(back["devices"].size(), 2u);
  // The dump ends at the closing brace; SnapshotText adds the newline.
  EXPECT_TRUE(text.ends_with("}\n"));
}

}  // namespace
}  // namespace kestu::backend
