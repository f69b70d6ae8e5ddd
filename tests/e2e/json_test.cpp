// kestu --json: one snapshot of a host of 8 simulated devices and processes of the test's own,
// read back and validated against the schema under docs/, with figures the tool gave, figures
// it did not (null) and a tool that cannot be run.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

using nlohmann::json;

std::string SchemaPath() { return std::string(KESTU_SOURCE_DIR) + "/docs/snapshot.schema.json"; }

struct Snapshot {
  int status = -1;
  std::string err;
  std::string text;
};

// Run() merges both output streams, so the shell sends each to a file of its own in `dir`, and
// `text` holds nothing but what kestu wrote to standard output. The file snapshot.json stays there
// for EXPECT_VALID, which must be given the same `dir`. As emplace never overwrites, a caller that
// sets HYSMI_SIM_STATIC itself keeps its value.
Snapshot RunJson(std::map<std::string, std::string> env, const TempDir& dir) {
  env.emplace("HYSMI_SIM_STATIC", "1");
  const std::string out = dir.path() + "/snapshot.json";
  const std::string err = dir.path() + "/stderr";
  auto run = Run(
      {"sh", "-c", KestuCommand(env) + " --json > " + ShellQuote(out) + " 2> " + ShellQuote(err)});
  return {run.status, dir.Read("stderr"), dir.Read("snapshot.json")};
}

// Whether the document at `path` is valid under the schema; "" when it is, else why not.
// Skips the test where no validator is installed.
std::string SchemaProblem(const std::string& path) {
  // Exit status 77 sets a missing module apart from a failed validation, where the uncaught
  // exception ends Python with another non-zero status and its traceback becomes the returned
  // text. The schema itself is checked first, so a mistake in it is not reported as a bad
  // snapshot.
  static const char kValidate[] =
      "import json, sys\n"
      "try:\n"
      "    import jsonschema\n"
      "except ImportError:\n"
      "    sys.exit(77)\n"
      "schema = json.load(open(sys.argv[2]))\n"
      "jsonschema.Draft202012Validator.check_schema(schema)\n"
      "jsonschema.validate(json.load(open(sys.argv[1])), schema,\n"
      "                    cls=jsonschema.Draft202012Validator)\n";
  auto r = Run({"python3", "-c", kValidate, path, SchemaPath()});
  if (r.status == 77) return "skip";
  return r.status == 0 ? "" : r.out;
}

// A macro rather than a function, because GTEST_SKIP returns from the function it stands in and
// has to leave the test body. When it skips, the checks after it in the test do not run.
#define EXPECT_VALID(dir)                                                         \
  do {                                                                            \
    const std::string problem = SchemaProblem((dir).path() + "/snapshot.json");   \
    if (problem == "skip") GTEST_SKIP() << "python3-jsonschema is not installed"; \
    EXPECT_EQ(problem, "");                                                       \
  } while (0)

TEST(Json, ASnapshotOfEightDevicesAndTheTestsProcesses) {
  // Child can be neither copied nor moved, hence the pointers. The vector lives to the end of the
  // test, which keeps the sleeps running while kestu looks them up.
  std::vector<std::unique_ptr<Child>> sleepers;
  std::string pids;
  for (int i = 0; i < 3; ++i) {
    sleepers.push_back(
        std::make_unique<Child>(std::vector<std::string>{"sleep", std::to_string(4100 + i)}));
    pids += (pids.empty() ? "" : ",") + std::to_string(sleepers.back()->pid());
  }
  TempDir dir;
  const auto s = RunJson({{"HYSMI_SIM_DEVICES", "8"}, {"HYSMI_SIM_PIDS", pids}}, dir);
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.err, "");
  const json j = json::parse(s.text);
  EXPECT_VALID(dir);

  EXPECT_EQ(j["schema"], 1);
  EXPECT_EQ(j["versions"]["hy_smi"], "1.6.0");
  EXPECT_EQ(j["versions"]["driver"], "6.2.31-sim");
  EXPECT_FALSE(j["versions"]["kestu"].get<std::string>().empty());

  ASSERT_EQ(j["devices"].size(), 8u);
  for (int d = 0; d < 8; ++d) {
    SCOPED_TRACE(d);
    const auto& dev = j["devices"][d];
    EXPECT_EQ(dev["id"], d);
    // Wraps at 100: device 4 has 92, device 5 has 112 % 100 = 12.
    EXPECT_EQ(dev["utilization_percent"], (12 + 20 * d) % 100);
    EXPECT_EQ(dev["temperature_c"], 45.0 + d);
    EXPECT_EQ(dev["power_average_w"], 120.5 + 10 * d);
    EXPECT_EQ(dev["power_cap_w"], 300.0);
    // MiB to bytes; the unsigned 64-bit literal keeps the shift from overflowing an int.
    EXPECT_EQ(dev["memory_total_bytes"], 65520ull << 20);
    // False for devices 3 and 7, true for the others.
    EXPECT_EQ(dev["ecc"], d % 4 != 3);
    EXPECT_EQ(dev["sensors_c"]["junction"], 48.0 + d);
    EXPECT_FALSE(dev["name"].is_null());
    EXPECT_FALSE(dev["pcie"]["width"].is_null());
    EXPECT_TRUE(dev["fan_percent"].is_null()) << "the tool reports no fan";
  }

  // Process k is on device k, and on device k + 1 too when k % 3 == 2.
  const auto& procs = j["processes"];
  // Three processes make four rows, since k = 2 is listed once for device 2 and once for device 3.
  ASSERT_EQ(procs.size(), 4u) << procs.dump(2);
  for (const auto& p : procs) {
    EXPECT_FALSE(p["start_ticks"].is_null());
    EXPECT_FALSE(p["user"].is_null());
    // The outer parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas inside the braces.
    EXPECT_EQ(p["workload"],
              (json{{"container", nullptr}, {"pod_uid", nullptr}, {"slurm_job", nullptr}}));
  }
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const auto& p = procs[k];
    EXPECT_EQ(p["pid"], sleepers[k]->pid());
    EXPECT_EQ(p["device"], k);
    EXPECT_EQ(p["command"], "sleep " + std::to_string(4100 + k));
    // For k = 2 this is 3072 MiB, or 3221225472 bytes.
    EXPECT_EQ(p["device_memory_bytes"], (1024ull * (k % 16 + 1)) << 20);
  }
  EXPECT_EQ(procs[3]["pid"], sleepers[2]->pid());
  EXPECT_EQ(procs[3]["device"], 3);
}

// Sources that fail or print N/A leave their figures null, and the snapshot still holds.
TEST(Json, FiguresNoSourceGaveAreNull) {
  TempDir dir;
  const auto s = RunJson({{"HYSMI_SIM_DEVICES", "2"},
                          {"HYSMI_SIM_PROCS", "0"},
                          {"HYSMI_SIM_FAULT", "all=exit,ecc=exit,status=na"}},
                         dir);
  ASSERT_EQ(s.status, 0) << s.err;
  const json j = json::parse(s.text);
  EXPECT_VALID(dir);
  ASSERT_EQ(j["devices"].size(), 2u);
  for (const auto& dev : j["devices"]) {
    EXPECT_TRUE(dev["name"].is_null()) << dev.dump();
    EXPECT_TRUE(dev["ecc"].is_null()) << dev.dump();
    EXPECT_TRUE(dev["utilization_percent"].is_null()) << dev.dump();
    EXPECT_FALSE(dev["temperature_c"].is_null()) << "the status table still gave it";
  }
  // An empty array, which does not compare equal to null: no processes is a known answer, not a
  // missing figure.
  EXPECT_EQ(j["processes"], json::array());
}

TEST(Json, NoDeviceToolNoSnapshot) {
  TempDir dir;
  const auto s = RunJson({{"PATH", dir.path() + ":/usr/bin:/bin"}}, dir);
  EXPECT_EQ(s.status, 1);
  // The shell creates the output file before kestu starts, so empty text means that kestu printed
  // nothing, not even a partial document.
  EXPECT_EQ(s.text, "");
  EXPECT_NE(s.err.find("hy-smi"), std::string::npos) << s.err;
}

}  // namespace
}  // namespace e2e
