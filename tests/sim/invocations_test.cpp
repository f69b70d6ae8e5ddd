// The simulator's outputs against the patterns kestu reads them with, and its counts and ids.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/sim/patterns.h"
#include "tests/sim/sim_run.h"
#include "tests/support/tempdir.h"

namespace simtest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the simulated tool with chosen arguments and settings, then takes its output apart and
// compares it with the expected patterns, counts and ids. Successful runs go through run, which
// expects status 0; the rejection tests call RunSim directly. Device reports pass through tagged,
// which gathers one text per device, the status table through statusRows, which splits it into
// fields with the header as row 0, and the process listing through valuesOf. Both tagged and
// statusRows rely on isUseful to drop blank and banner lines first.
std::string trim(std::string s) {
  const char* ws = " \t\r\n\f\v";
  // For a string of whitespace alone the first erase removes everything; the second search then
  // finds nothing, and npos + 1 wraps to 0, which is a valid position in the empty string.
  s.erase(0, s.find_first_not_of(ws));
  s.erase(s.find_last_not_of(ws) + 1);
  return s;
}

// The patterns are function statics, so they are compiled once, on the first call, and not again
// for every line.
bool isUseful(const std::string& line) {
  static const auto empty = Compile(kEmptyLine);
  static const auto useless = Compile(kUselessLine);
  return !RE2::PartialMatch(line, *empty) && !RE2::PartialMatch(line, *useless);
}

// The rest of every tagged line, gathered by device number and joined by "\n".
std::map<int64_t, std::string> tagged(const std::string& output) {
  static const auto header = Compile(kInfoHeader);
  std::map<int64_t, std::string> byDevice;
  for (std::string line : Lines(output)) {
    if (!isUseful(line) || !RE2::PartialMatch(line, *header)) continue;
    // Tabs become spaces so that both tag styles give the same text: the tag "HCU[2]\t\t:" is read
    // like one padded with spaces.
    std::replace(line.begin(), line.end(), '\t', ' ');
    int64_t id = 0;
    std::string rest;
    EXPECT_TRUE(RE2::PartialMatch(trim(line), *header, &id, &rest)) << line;
    std::string& text = byDevice[id];
    // The separator goes in only from the second line on, so two lines "A" and "B" of one device
    // become "A\nB" with no leading newline.
    text += (text.empty() ? "" : "\n") + rest;
  }
  return byDevice;
}

// Splits on whitespace after joining the one cell that contains a space. "1 45.0C Low Power" gives
// three fields, the last being "LowPower"; without the join such a row would have one field more
// than the header.
std::vector<std::string> fields(std::string line) {
  static const auto lowPower = Compile("(?i)Low\\s*Power");
  RE2::GlobalReplace(&line, *lowPower, "LowPower");
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string f; in >> f;) out.push_back(f);
  return out;
}

std::vector<std::vector<std::string>> statusRows(const std::string& output) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : Lines(output)) {
    if (isUseful(line)) rows.push_back(fields(line));
  }
  return rows;
}

// The map is sorted by id and holds each id once, so comparing these keys checks which devices
// were reported, not the order or number of their lines.
std::vector<int64_t> keys(const std::map<int64_t, std::string>& m) {
  std::vector<int64_t> k;
  for (const auto& [id, text] : m) k.push_back(id);
  return k;
}

// The values of `key` in a listing whose keys may be indented and values padded.
std::vector<std::string> valuesOf(const std::string& output, const std::string& key) {
  std::vector<std::string> values;
  for (const std::string& line : Lines(output)) {
    std::string t = trim(line);
    // The key must open the line and be followed by ": ", so "PID" does not pick up "PASID" or
    // "GPUID". An entry with an empty value is not counted, since trimming has already removed the
    // space after its colon; matching counts therefore also prove that the values are there.
    if (t.starts_with(key + ": ")) values.push_back(trim(t.substr(key.size() + 2)));
  }
  return values;
}

// A wrong status is reported without stopping the test, and the result is returned all the same.
// With `merge`, `out` also carries what the tool writes to standard error.
Result run(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {},
           bool merge = false) {
  Result r = RunSim({.args = std::move(args), .env = std::move(env), .merge = merge});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  return r;
}

TEST(SimVersion, WholeTrimmedOutputMatchesVersionPattern) {
  static const auto re = Compile(kVersion);
  std::string version;
  // The pattern describes the whole output, so the line ending is trimmed off before matching.
  EXPECT_TRUE(RE2::PartialMatch(trim(run({"--version"}).out), *re, &version));
  EXPECT_FALSE(version.empty());
}

TEST(SimDriver, OneLineCarriesTheDriverVersion) {
  static const auto re = Compile(kDriverVersion);
  Result r = run({"--showdriverversion"});
  std::string version;
  EXPECT_TRUE(RE2::PartialMatch(r.out, *re, &version));
  EXPECT_FALSE(version.empty());
  // The output has further lines around the version, so the pattern has to find its line among
  // them.
  EXPECT_GT(Lines(r.out).size(), 1u);
}

TEST(SimFullReport, EveryFieldPatternMatchesEveryDevice) {
  // Merged because the firmware lines go to standard error and would otherwise be absent from the
  // devices' texts.
  Result r = run({"-a"}, {}, /*merge=*/true);
  auto devices = tagged(r.out);
  // Fatal on purpose: with no devices found, the loop below would pass without checking anything.
  ASSERT_THAT(keys(devices), ElementsAre(0, 1, 2, 3));
  for (const auto& [id, text] : devices) {
    for (const std::string& pattern : FullReportFieldPatterns()) {
      EXPECT_TRUE(RE2::PartialMatch(text, *Compile(pattern))) << "device " << id << ": " << pattern;
    }
  }
}

TEST(SimFullReport, FirmwareLinesGoToStandardError) {
  // Not merged here, so that each stream can be checked for what it must and must not contain.
  Result r = run({"-a"});
  EXPECT_THAT(r.err, HasSubstr("HCU[2]\t\t: MEC Firmware Version: 78"));
  EXPECT_THAT(r.out, Not(HasSubstr("Firmware")));
  EXPECT_THAT(r.out, HasSubstr("HCU[2]\t\t: Card Series: "));
}

TEST(SimFullReport, DevicesAreSeparatedByBlankAndBannerLines) {
  Result r = run({"-a"}, {{"HYSMI_SIM_DEVICES", "2"}}, true);
  std::vector<std::string> lines = Lines(r.out);
  auto firstOf1 =
      std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.starts_with("HCU[1]"); });
  ASSERT_NE(firstOf1, lines.end());
  // Guards the two steps back from the first line of device 1, which would otherwise leave the
  // vector.
  ASSERT_GE(firstOf1 - lines.begin(), 2);
  EXPECT_TRUE(RE2::PartialMatch(*(firstOf1 - 1), *Compile(kUselessLine)));
  EXPECT_EQ(*(firstOf1 - 2), "");
}

TEST(SimStatus, HeaderAndRowsLineUp) {
  Result r = run({}, {{"HYSMI_SIM_STATIC", "1"}}, true);
  auto rows = statusRows(r.out);
  // One header and four device rows. Row i belongs to device i - 1, as the loop below checks.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_THAT(rows[0], ElementsAre("HCU", "Temp", "AvgPwr", "Perf", "PwrCap", "VRAM%", "HCU%",
                                   "Dec%", "Enc%", "Mode"));
  for (size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].size(), rows[0].size()) << "row " << i;
    EXPECT_EQ(rows[i][0], std::to_string(i - 1));
  }
  EXPECT_THAT(rows[1], ElementsAre("0", "45.0C", "120.5W", "auto", "300.0W", "10%", "12.0%", "0.0%",
                                   "0.0%", "Normal"));
  // fields has joined the cell; the raw output, checked next, must still spell it with a space.
  EXPECT_EQ(rows[2].back(), "LowPower");
  EXPECT_THAT(r.out, HasSubstr("Low Power"));
  // Real tools pad the header and every row, the last cell included.
  for (const std::string& line : Lines(r.out)) {
    if (isUseful(line)) {
      EXPECT_TRUE(line.ends_with(" ")) << line;
    }
  }
  EXPECT_THAT(r.out, HasSubstr("System Management Interface"));
  EXPECT_THAT(r.out, HasSubstr("End of SMI Log"));
}

TEST(SimStatus, OlderTableHasEightColumnsAndTheOlderNaming) {
  // The values are frozen, so device 0 can be compared with the current table: the Dec% and Enc%
  // columns are gone, and the use reads "12%" instead of "12.0%".
  Result r = run({}, {{"HYSMI_SIM_STATIC", "1"}, {"HYSMI_SIM_FAULT", "status=older"}}, true);
  auto rows = statusRows(r.out);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_THAT(rows[0],
              ElementsAre("DCU", "Temp", "AvgPwr", "Perf", "PwrCap", "VRAM%", "DCU%", "Mode"));
  EXPECT_THAT(rows[1],
              ElementsAre("0", "45.0C", "120.5W", "auto", "300.0W", "10%", "12%", "Normal"));
}

TEST(SimStatus, LinesOutsideTheTableAreBanners) {
  Result r = run({});
  int banners = 0;
  for (const std::string& line : Lines(r.out))
    banners += RE2::PartialMatch(line, *Compile(kUselessLine));
  // Banners, one header and four rows must add up to all lines, which leaves no room for a blank
  // or stray one.
  EXPECT_EQ(banners + 1 + 4, static_cast<int>(Lines(r.out).size()));
}

TEST(SimPids, BlocksCarryEveryKeyInBothQuoteStyles) {
  // Six given pids give six blocks in the same order, enough to show both quote styles, a process
  // on two devices, and the "inf" share in the fifth block.
  Result r = run({"--showpids"}, {{"HYSMI_SIM_PIDS", "11,22,33,44,55,66"}});
  EXPECT_THAT(valuesOf(r.out, "PID"), ElementsAre("11", "22", "33", "44", "55", "66"));
  for (const char* key : {"PASID", "HCU Node(Include CPU sort)", "HCU Index", "GPUID", "PCI BUS",
                          "VRAM USED(MiB)", "VRAM USED(%)", "SDMA USED"}) {
    EXPECT_EQ(valuesOf(r.out, key).size(), 6u) << key;
  }
  auto index = valuesOf(r.out, "HCU Index");
  EXPECT_EQ(index[0], "['0']");
  EXPECT_EQ(index[1], "[\"1\"]");
  EXPECT_EQ(index[2], "['2', '3']");
  EXPECT_EQ(valuesOf(r.out, "PCI BUS")[0], "['0000:03:00.0']");
  EXPECT_EQ(valuesOf(r.out, "VRAM USED(%)")[4], "inf");
  // The listing opens with its heading; keys after "PID" are indented by a tab, and lists are
  // followed by spaces.
  EXPECT_THAT(r.out, HasSubstr("PIDs for KFD processes:\nPID: 11 \n\tPASID: "));
  // Checked on the raw text, since valuesOf trims away the tab and the trailing spaces.
  EXPECT_THAT(r.out, HasSubstr("\tHCU Index: ['0']   \n"));
}

TEST(SimPids, WithoutProcessesOnlyTheHeading) {
  Result r = run({"--showpids"}, {{"HYSMI_SIM_PROCS", "0"}});
  std::vector<std::string> useful;
  for (const std::string& line : Lines(r.out)) {
    if (isUseful(line)) useful.push_back(line);
  }
  EXPECT_THAT(useful, ElementsAre("PIDs for KFD processes:"));
}

TEST(SimEccAndMemory, TaggedLinesPerDevice) {
  static const auto eccOn = Compile(kEccOn);
  std::vector<bool> ecc;
  // The loop keeps the map returned by tagged alive, and its texts are copies, so the result of
  // run may go away. Entries come in id order: device 3 is the one without ECC.
  for (const auto& [id, text] : tagged(run({"--showecc"}).out))
    ecc.push_back(RE2::PartialMatch(text, *eccOn));
  EXPECT_THAT(ecc, ElementsAre(true, true, true, false));

  auto memory = tagged(run({"--showmeminfo", "vram"}).out);
  ASSERT_THAT(keys(memory), ElementsAre(0, 1, 2, 3));
  for (const auto& [id, text] : memory) {
    std::string unit, count;
    // Unit and count are captured separately, so a change of unit shows up even when the number
    // stays the same.
    EXPECT_TRUE(RE2::PartialMatch(text, *Compile(kVramTotal), &unit, &count)) << text;
    EXPECT_EQ(unit, "MiB");
    EXPECT_EQ(count, "65520");
    EXPECT_TRUE(RE2::PartialMatch(text, *Compile(kVramUsed), &unit, &count)) << text;
    EXPECT_FALSE(count.empty());
    EXPECT_THAT(text, HasSubstr("vram Total Used Memory (MiB): "));
  }
  // Tags padded with spaces, as current tools print them.
  EXPECT_THAT(run({"--showmeminfo", "vram"}).out, HasSubstr("HCU[0]          : vram Total"));
}

// One configuration and the ids it must produce. The ids have to be in ascending order, because
// they are compared with the sorted keys of a map.
struct DeviceSetCase {
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<int64_t> ids;
};

class SimDeviceSet : public ::testing::TestWithParam<DeviceSetCase> {};

// Reads the ids from the full report, the ECC and memory listings and the status table, which must
// all agree. Status rows are taken in printed order, so there the order counts too.
TEST_P(SimDeviceSet, EveryInvocationReportsTheConfiguredDevices) {
  const DeviceSetCase& c = GetParam();
  EXPECT_EQ(keys(tagged(run({"-a"}, c.env, true).out)), c.ids);
  EXPECT_EQ(keys(tagged(run({"--showecc"}, c.env).out)), c.ids);
  EXPECT_EQ(keys(tagged(run({"--showmeminfo", "vram"}, c.env).out)), c.ids);
  auto rows = statusRows(run({}, c.env, true).out);
  std::vector<int64_t> statusIds;
  // Starts after the header, and also holds when no devices are configured and there are no rows
  // to read.
  for (size_t i = 1; i < rows.size(); ++i) statusIds.push_back(std::stoll(rows[i][0]));
  EXPECT_EQ(statusIds, c.ids);
}

// An explicit id list wins over the count: 3 devices with ids "0,2" give two devices. Ids may have
// gaps and are reported as given, not renumbered from 0.
INSTANTIATE_TEST_SUITE_P(
    Counts, SimDeviceSet,
    ::testing::Values(DeviceSetCase{{}, {0, 1, 2, 3}},
                      DeviceSetCase{{{"HYSMI_SIM_DEVICES", "0"}}, {}},
                      DeviceSetCase{{{"HYSMI_SIM_DEVICES", "1"}}, {0}},
                      DeviceSetCase{{{"HYSMI_SIM_DEVICES", "9"}}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
                      DeviceSetCase{{{"HYSMI_SIM_DEVICES", "3"}, {"HYSMI_SIM_DEVICE_IDS", "0,2"}},
                                    {0, 2}},
                      DeviceSetCase{{{"HYSMI_SIM_DEVICE_IDS", "5,12"}}, {5, 12}}));

TEST(SimPids, ProcessCountAndDevicesFollowSettings) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    size_t blocks;
  };
  // A pid list wins over the process count, so "7,8" gives 2 blocks and not 40. Without devices
  // there are no processes either. Each case needs at least one setting, as the failure message
  // reads env[0].
  for (const Case& c :
       std::vector<Case>{{{{"HYSMI_SIM_PROCS", "0"}}, 0},
                         {{{"HYSMI_SIM_PROCS", "1"}}, 1},
                         {{{"HYSMI_SIM_PROCS", "40"}}, 40},
                         {{{"HYSMI_SIM_PROCS", "40"}, {"HYSMI_SIM_PIDS", "7,8"}}, 2},
                         {{{"HYSMI_SIM_DEVICES", "0"}}, 0}}) {
    Result r = run({"--showpids"}, c.env);
    EXPECT_EQ(valuesOf(r.out, "PID").size(), c.blocks) << c.env[0].first << "=" << c.env[0].second;
    std::set<std::string> devices;
    for (const std::string& v : valuesOf(r.out, "HCU Index")) devices.insert(v);
    if (c.blocks >= 4) {
      // The set holds each spelling once, so a sum of 1 means that device 3 appears alone in
      // exactly one quote style. Of these cases only the one with 40 blocks gets here.
      EXPECT_EQ(devices.count("['3']") + devices.count("[\"3\"]"), 1u);
    }
  }
}

// On a live host other processes come and go while the tests run, so whether a chosen pid is
// still alive when looked at is left to the fixture tree below; here the choice is whole.
TEST(SimPids, HostPidsAreChosenFromTheLiveHost) {
  auto pids = valuesOf(run({"--showpids"}).out, "PID");
  ASSERT_EQ(pids.size(), 6u);
  for (const std::string& pid : pids) EXPECT_GT(std::stoll(pid), 0) << pid;
}

// A small proc tree: kernel threads (empty cmdline) are passed over, and the few processes
// found repeat when more blocks are asked for.
TEST(SimPids, ChoiceFromHostProcTree) {
  namespace fs = std::filesystem;
  testsupport::TempDir dir;
  const fs::path root = dir.path();
  // Only 9 and 12 qualify: 4 has an empty cmdline, and "self", like "sys" below, is not a number.
  for (auto [pid, cmd] : std::vector<std::pair<const char*, const char*>>{
           {"9", "worker\0--fast"}, {"4", ""}, {"12", "daemon"}, {"self", "x"}}) {
    fs::create_directories(root / pid);
    std::ofstream(root / pid / "cmdline") << cmd;
  }
  fs::create_directories(root / "sys");
  Result r = run({"--showpids"}, {{"HOST_PROC", root.string()}, {"HYSMI_SIM_PROCS", "5"}});
  // Five blocks from two processes go round in turn. 9 comes before 12, so pids are ordered as
  // numbers; as text, "12" would be first.
  EXPECT_THAT(valuesOf(r.out, "PID"), ElementsAre("9", "12", "9", "12", "9"));
  // The same tree gives the same choice on every run.
  r = run({"--showpids"}, {{"HOST_PROC", root.string()}, {"HYSMI_SIM_PROCS", "5"}});
  EXPECT_THAT(valuesOf(r.out, "PID"), ElementsAre("9", "12", "9", "12", "9"));

  // A process of an ordinary user is preferred to a lower pid of a system account.
  if (::chown((root / "12").c_str(), 1000, 1000) == 0 && ::getuid() != 1000) {
    r = run({"--showpids"}, {{"HOST_PROC", root.string()}, {"HYSMI_SIM_PROCS", "1"}});
    EXPECT_THAT(valuesOf(r.out, "PID"), ElementsAre("12"));
  }
}

TEST(SimValues, MoveWithTheClockButNotWhenFrozen) {
  // Joins the status table and the memory listing for one moment, so frozen values must hold still
  // in both, while a moving clock has to change at least one.
  auto at = [](const char* second, bool frozen) {
    std::vector<std::pair<std::string, std::string>> env = {{"HYSMI_SIM_TIME", second}};
    if (frozen) env.emplace_back("HYSMI_SIM_STATIC", "1");
    return run({}, env, true).out + run({"--showmeminfo", "vram"}, env).out;
  };
  EXPECT_EQ(at("1700000000", false), at("1700000000", false));
  EXPECT_NE(at("1700000000", false), at("1700000007", false));
  EXPECT_EQ(at("1700000000", true), at("1700000007", true));
}

TEST(SimArguments, UnknownListsAreRejectedWithStatusTwo) {
  // The list must match as a whole: a repeated flag, a missing or unknown memory type, an extra
  // word and a single empty argument are all refused, the last being different from no arguments
  // at all.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-x"},
                                             {"--showmeminfo"},
                                             {"--showmeminfo", "gtt"},
                                             {"-a", "-a"},
                                             {""},
                                             {"--showpids", "extra"}}) {
    Result r = RunSim({.args = args});
    EXPECT_EQ(r.exitStatus, 2) << (args.empty() ? "" : args[0]);
    EXPECT_THAT(r.err, HasSubstr("unknown arguments"));
    // Nothing may reach standard output, so a caller cannot take a refused call for a short
    // answer.
    EXPECT_EQ(r.out, "");
  }
}

TEST(SimArguments, InvalidSettingsAreRejectedWithStatusTwo) {
  for (auto [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"HYSMI_SIM_DEVICES", "four"},
                                                        {"HYSMI_SIM_DEVICES", "-1"},
                                                        {"HYSMI_SIM_DEVICE_IDS", "0,,2"},
                                                        {"HYSMI_SIM_PIDS", "1,x"},
                                                        {"HYSMI_SIM_DELAY_MS", "1.5"},
                                                        {"HYSMI_SIM_SEED", "seed"}}) {
    // Even --version, which lists no devices or pids, refuses a bad setting, so mistakes surface
    // on whichever call comes first. The message has to name the variable at fault.
    Result r = RunSim({.args = {"--version"}, .env = {{name, value}}});
    EXPECT_EQ(r.exitStatus, 2) << name << "=" << value;
    EXPECT_THAT(r.err, HasSubstr(name)) << name;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace simtest
