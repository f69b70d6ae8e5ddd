/*
 * Checks the device table at two levels. The fold tests build readings in memory, merge and fold
 * them into a local table, and compare its copy with the expected rows, so no tool runs. The
 * UpdateDCUInfo tests put a shell script named hy-smi first on PATH and go through the real
 * queries and parsers into MapIdDCU, whose rows carry over between tests in the same process.
 * Where two sources give the same figure, the fixtures mostly use different values, so an expected
 * value also tells which source supplied it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "cmd/kestu/backend/dcu_internal.h"
#include "cmd/kestu/backend/main.h"
#include "gpu/hysmi.h"
#include "lib/text/sanitize.h"
#include "tests/support/tempdir.h"
#include "utils/init.h"

namespace kestu::backend {

// Lets PrintTo stream the optional fields directly; an unset one prints as "unknown", which keeps
// it apart from a zero or an empty text.
template <typename T>
std::ostream& operator<<(std::ostream& os, const std::optional<T>& v) {
  if (v) return os << *v;
  return os << "unknown";
}

// Field by field, so a failing comparison shows what differs.
void PrintTo(const DCUInfo& r, std::ostream* os) {
  *os << "{Id=" << r.Id << " Name=" << r.Name << " PerformanceLevel=" << r.PerformanceLevel
      << " Fan=" << r.Fan << " Temp=" << r.Temp << " PwrAvg=" << r.PwrAvg << " PwrCap=" << r.PwrCap
      << " BusId=" << r.BusId << " MemTotal=" << r.MemTotal << " MemUsed=" << r.MemUsed
      << " MemUsedPerent=" << r.MemUsedPerent << " Mig=" << r.Mig << " DCUUTil=" << r.DCUUTil
      << " Ecc=" << r.Ecc << " PwrMode=" << r.PwrMode << "}";
}

namespace {

using utils::MemorySize;
using utils::StorageCapacityUnit;

// Power 50, memory use 11 and utilisation 22 differ from the 40, 5 and 6 of status(), so a merged
// row shows which source won. No temperature is set, so that figure has nothing to fall back on
// when the status table fails.
gpu::SMIAllOutput report(int64_t id, const std::string& level) {
  gpu::SMIAllOutput a;
  a.Id = id;
  a.CardSeries = "K100";
  a.PerLevel = level;
  a.MaxPwr = 300;
  a.AvgPwr = 50;
  a.PCIBus = "0000:4" + std::to_string(id) + ":00.0";
  a.HCUMemUsage = 11;
  a.HCUUsage = 22;
  return a;
}

// The fields are positional: 40 is the power, 5 the memory percentage and 6 the utilisation. The
// last one, the power cap, is absent, so the 300 of the full report is the cap to expect.
gpu::DCURunningInfo status(int64_t id, float temp, const std::string& level) {
  return {id, temp, 40, level, 5, 6, "Normal", std::nullopt};
}

gpu::DCUMemInfo memory(int64_t id, uint64_t used) {
  return {id, MemorySize{65520, StorageCapacityUnit::MiB},
          MemorySize{used, StorageCapacityUnit::MiB}};
}

template <typename T>
std::optional<sources::Reading<T>> succeeded(T records) {
  return sources::Reading<T>{std::move(records), {true, 0}};
}
// The reading is present but holds no records, which stands for a source that ran and failed. A
// source that was not asked is an empty optional instead, as partialSources makes with reset().
template <typename T>
std::optional<sources::Reading<T>> failed() {
  return sources::Reading<T>{std::nullopt, {false, 0}};
}

// A full refresh where every source reports the devices `ids`.
sources::DeviceReadings fullSources(std::vector<int64_t> ids, float temp,
                                    const std::string& level) {
  sources::DeviceReadings s;
  std::map<int64_t, gpu::SMIAllOutput> all;
  std::map<int64_t, bool> ecc;
  std::map<int64_t, gpu::DCUMemInfo> mem;
  std::map<int64_t, gpu::DCURunningInfo> running;
  for (int64_t id : ids) {
    // The report says "auto" whatever `level` is, so a row with the caller's level must have taken
    // it from the status table.
    all[id] = report(id, "auto");
    ecc[id] = true;
    mem[id] = memory(id, 100);
    running[id] = status(id, temp, level);
  }
  s.all = succeeded(all);
  s.ecc = succeeded(ecc);
  s.meminfo = succeeded(mem);
  s.status = succeeded(running);
  return s;
}

// Starts from the full set and drops the full report and ECC, the two sources a partial refresh
// does not request. Only `used` differs in the memory report; its total stays 65520.
sources::DeviceReadings partialSources(std::vector<int64_t> ids, float temp,
                                       const std::string& level, uint64_t used) {
  sources::DeviceReadings s = fullSources(ids, temp, level);
  s.all.reset();
  s.ecc.reset();
  for (auto& [id, m] : *s.meminfo->records) m = memory(id, used);
  return s;
}

// The row expected from fullSources with the same arguments: level, temperature, 40, 5, 6 and the
// mode come from the status table, the name, the 300 cap and the bus id from the full report, and
// 65520 and 100 from the memory report.
DCUInfo fullRecord(int64_t id, float temp, const std::string& level) {
  return {id,    "K100", level, "N/A", temp, 40,   300,     "0000:4" + std::to_string(id) + ":00.0",
          65520, 100,    5,     false, 6,    true, "Normal"};
}

struct Refresh {
  bool full;
  sources::DeviceReadings readings;
};

// Each case folds its refreshes in order into a fresh table, then compares the whole table, so a
// stray or missing row fails as well as a wrong field.
TEST(DCUTableFold, Refreshes) {
  struct Case {
    std::string name;
    std::vector<Refresh> refreshes;
    std::map<int64_t, DCUInfo> want;
  };
  std::vector<Case> cases;

  cases.push_back({"first full refresh of two devices",
                   {{true, fullSources({0, 1}, 30, "manual")}},
                   {{0, fullRecord(0, 30, "manual")}, {1, fullRecord(1, 30, "manual")}}});

  {
    // The status table's performance level is taken on full refreshes only.
    DCUInfo want = fullRecord(0, 45, "manual");
    // Temperature and memory follow the second refresh (45 and 200), while its level "high" is
    // ignored and "manual" stays.
    want.MemUsed = 200;
    cases.push_back(
        {"partial refresh keeps the performance level",
         {{true, fullSources({0}, 30, "manual")}, {false, partialSources({0}, 45, "high", 200)}},
         {{0, want}}});
  }
  {
    auto failing = partialSources({0}, 45, "high", 300);
    failing.status = failed<std::map<int64_t, gpu::DCURunningInfo>>();
    // The 0 is a placeholder that the reset below discards. The level, name and 300 cap survive
    // because a partial refresh does not write them.
    DCUInfo want = fullRecord(0, 0, "manual");
    want.Temp.reset();
    want.PwrAvg.reset();
    want.MemUsedPerent.reset();
    want.DCUUTil.reset();
    want.PwrMode.reset();
    want.MemUsed = 300;
    cases.push_back({"status table failing on a partial refresh leaves its figures unknown",
                     {{true, fullSources({0}, 30, "manual")}, {false, failing}},
                     {{0, want}}});
  }
  {
    auto failing = fullSources({0}, 30, "manual");
    failing.status = failed<std::map<int64_t, gpu::DCURunningInfo>>();
    DCUInfo want = fullRecord(0, 0, "auto");  // the full report's level, power and use
    want.Temp.reset();
    // With no status table, the merge falls back to the full report's 50, 11 and 22. Temperature
    // and power mode have no second source here, so they end up unknown.
    want.PwrAvg = 50;
    want.MemUsedPerent = 11;
    want.DCUUTil = 22;
    want.PwrMode.reset();
    cases.push_back({"status table failing on a full refresh", {{true, failing}}, {{0, want}}});
  }
  {
    auto failing = fullSources({0}, 30, "manual");
    failing.ecc = failed<std::map<int64_t, bool>>();
    DCUInfo want = fullRecord(0, 30, "manual");
    // The first refresh stored true; the failed query on the second must replace it with unknown,
    // not keep it.
    want.Ecc.reset();
    cases.push_back({"ECC failing on a full refresh leaves ECC unknown",
                     {{true, fullSources({0}, 30, "manual")}, {true, failing}},
                     {{0, want}}});
  }
  // A device that no source reports keeps its row; what the refresh reads is unknown for it.
  DCUInfo unreported;
  // After a full refresh only the id is left, since both the slow and the fast fields are
  // overwritten with unset ones.
  unreported.Id = 0;
  // After a partial refresh the name, level, cap, bus id and ECC remain, and only the figures that
  // refresh reads are cleared.
  DCUInfo unreportedPartly = fullRecord(0, 30, "manual");
  for (auto* f : {&unreportedPartly.Temp, &unreportedPartly.PwrAvg, &unreportedPartly.MemUsedPerent,
                  &unreportedPartly.DCUUTil})
    f->reset();
  unreportedPartly.MemTotal.reset();
  unreportedPartly.MemUsed.reset();
  unreportedPartly.PwrMode.reset();
  {
    sources::DeviceReadings none;
    none.all = failed<std::map<int64_t, gpu::SMIAllOutput>>();
    none.ecc = failed<std::map<int64_t, bool>>();
    none.meminfo = failed<std::map<int64_t, gpu::DCUMemInfo>>();
    none.status = failed<std::map<int64_t, gpu::DCURunningInfo>>();
    sources::DeviceReadings nonePartly = none;
    // Reset rather than failed, because a partial refresh does not ask for these two.
    nonePartly.all.reset();
    nonePartly.ecc.reset();
    cases.push_back({"every source failing on a full refresh",
                     {{true, fullSources({0}, 30, "manual")}, {true, none}},
                     {{0, unreported}}});
    cases.push_back({"every source failing on a partial refresh",
                     {{true, fullSources({0}, 30, "manual")}, {false, nonePartly}},
                     {{0, unreportedPartly}}});
  }
  // Device 0 is missing from the second refresh although every source succeeded. Its row is
  // blanked but not erased, while device 1 moves on to 31 degrees.
  cases.push_back(
      {"a device no longer reported keeps its row",
       {{true, fullSources({0, 1}, 30, "manual")}, {true, fullSources({1}, 31, "manual")}},
       {{0, unreported}, {1, fullRecord(1, 31, "manual")}}});
  {
    // The level is set here even though the refresh is partial, because a new row is stored whole.
    // Name, cap, bus id and ECC have no source yet and stay unset.
    DCUInfo first;
    first.Id = 3;
    first.PerformanceLevel = "high";
    first.Temp = 45;
    first.PwrAvg = 40;
    first.MemTotal = 65520;
    first.MemUsed = 7;
    first.MemUsedPerent = 5;
    first.DCUUTil = 6;
    first.PwrMode = "Normal";
    cases.push_back({"a device first seen in a partial refresh has only that refresh's fields",
                     {{false, partialSources({3}, 45, "high", 7)}},
                     {{3, first}}});
  }
  {
    // The second refresh is full, so the row known only in part gains its name, cap, bus id and
    // ECC, and the level changes from "high" to "low".
    DCUInfo later = fullRecord(3, 46, "low");
    later.MemUsed = 100;
    cases.push_back(
        {"the next full refresh fills them",
         {{false, partialSources({3}, 45, "high", 7)}, {true, fullSources({3}, 46, "low")}},
         {{3, later}}});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DCUTable table;
    for (const Refresh& r : c.refreshes) foldDCUInfo(table, mergeDCUSources(r.readings), r.full);
    EXPECT_EQ(copyDCUTable(table), c.want);
  }
}

TEST(DCUTableFold, CopySharesNothingWithTheTable) {
  DCUTable table;
  foldDCUInfo(table, mergeDCUSources(fullSources({0}, 30, "manual")), true);
  auto copy = copyDCUTable(table);
  // The table moves to 99 after the copy was taken; the copy must still say 30.
  foldDCUInfo(table, mergeDCUSources(partialSources({0}, 99, "manual", 1)), false);
  EXPECT_EQ(copy.at(0).Temp, 30);
  EXPECT_EQ(copyDCUTable(table).at(0).Temp, 99);
}

// Refreshes on one task while copies are taken on another: every copy holds one refresh's
// record whole (under ThreadSanitizer, a change made outside the lock is also reported).
TEST(DCUTableFold, CopiesWhileAnotherTaskRefreshes) {
  DCUTable table;
  foldDCUInfo(table, mergeDCUSources(fullSources({0, 1}, 1, "auto")), true);
  std::atomic<bool> done{false};
  std::thread refresher([&] {
    for (int i = 2; i < 300; ++i) {
      // Temperature and level carry the same number, so each row can be checked against itself.
      // The refresh has to be full, since a partial one would leave the level behind.
      foldDCUInfo(table, mergeDCUSources(fullSources({0, 1}, float(i), std::to_string(i))), true);
    }
    done.store(true);
  });
  while (!done.load()) {
    for (const auto& [id, rec] : copyDCUTable(table)) {
      // The row stored before the thread started has the level "auto" with temperature 1, so it
      // does not follow the pattern and is skipped.
      if (rec.PerformanceLevel != "auto") {
        // A level "17" beside a temperature of 16 would mean the copy caught a record half
        // changed. An unset temperature becomes -1, which matches no level written here.
        ASSERT_EQ(rec.PerformanceLevel, std::to_string(int(rec.Temp.value_or(-1))))
            << "device " << id;
      }
    }
  }
  refresher.join();
}

// A stand-in hy-smi, written at test time and put first on PATH, printing fixed outputs.
class FakeToolOnPath {
 public:
  // dir_ is declared before path_, so the directory exists by the time its path goes into PATH.
  // The old PATH is kept behind it because the script still needs cat.
  FakeToolOnPath() : path_("PATH", dir_.path() + ":" + std::getenv("PATH")) {}
  // `dirt` follows every text the device table keeps: the card series, the performance levels,
  // the bus id and the power mode (no white space, so the status table keeps its fields).
  void answer(const std::string& temp, const std::string& dirt = "") const {
    // The full report and the status table disagree on purpose-sensitive fields: level auto
    // against manual, and cap 300 against 400. The merged row takes the table's level but the
    // report's cap.
    answerWith({"HCU[0]\t: Card Series: K100 AI" + dirt + "\n" +
                    "HCU[0]\t: Performance Level: auto" + dirt + "\n" +
                    "HCU[0]\t: Max Graphics Package Power (W): 300.0\n" +
                    "HCU[0]\t: PCI Bus: 0000:43:00.0" + dirt + "\n",
                "HCU Temp AvgPwr Perf PwrCap VRAM% HCU% Mode\n0 " + temp + "C 41.0W manual" + dirt +
                    " 400.0W 12% 3% Normal" + dirt + "\n",
                "HCU[0]: vram Total Memory (MiB): 65520\n"
                "HCU[0]: vram Total Used Memory (MiB): 7\n"});
  }
  // The full report, the status table (on standard error, as a tool may print it) and the
  // memory report; ECC is on.
  struct Outputs {
    std::string all, status, memory;
  };
  // The script picks its output by its whole argument list: -a gives the full report, no arguments
  // the status table, and an unexpected list exits with 1. The quoted 'END' stops the shell from
  // expanding the text. Each output must end with a newline, or the END marker would not stand on
  // a line of its own.
  void answerWith(const Outputs& o) const {
    std::string path = dir_.path() + "/hy-smi";
    std::string tmp = path + ".new";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before its mode is changed and it is renamed.
    std::ofstream(tmp) << "#!/bin/sh\ncase \"$*\" in\n"
                       << "-a) cat <<'END'\n"
                       << o.all << "END\n;;\n"
                       << "'') cat >&2 <<'END'\n"
                       << o.status << "END\n;;\n"
                       << "--showecc) echo 'HCU[0]: ECC on';;\n"
                       << "'--showmeminfo vram') cat <<'END'\n"
                       << o.memory << "END\n;;\n"
                       << "*) exit 1;;\nesac\n";
    ::chmod(tmp.c_str(), 0755);
    // The rename stays within one directory and replaces the old script in one step, so a
    // half-written script is never found under the name hy-smi.
    std::filesystem::rename(tmp, path);
  }

 private:
  testsupport::TempDir dir_;
  testsupport::ScopedEnv path_;
};

TEST(UpdateDCUInfo, AgainstAFakeTool) {
  utils::initUnitPatterns();
  gpu::Init();
  // This relies on the process-wide table being untouched, so no test that calls UpdateDCUInfo may
  // run before this one in the same process.
  EXPECT_TRUE(GetDCUInfo().empty());

  FakeToolOnPath tool;
  tool.answer("49.0");
  UpdateDCUInfo(true);
  DCUInfo want{0,     "K100 AI", "manual", "N/A", 49, 41,   300,     "0000:43:00.0",
               65520, 7,         12,       false, 3,  true, "Normal"};
  EXPECT_EQ(GetDCUInfo(), (std::map<int64_t, DCUInfo>{{0, want}}));

  tool.answer("51.5");
  // The partial refresh brings a new temperature only; name, cap, bus id and ECC must survive from
  // the full one.
  UpdateDCUInfo(false);
  want.Temp = 51.5f;
  EXPECT_EQ(GetDCUInfo(), (std::map<int64_t, DCUInfo>{{0, want}}));
}

// What real tools print, through the real parsers: an N/A cell, a missing line and a report in
// GiB each give the figure they should, and no figure a tool did not give.
TEST(UpdateDCUInfo, RealFormatsAgainstAFakeTool) {
  utils::initUnitPatterns();
  gpu::Init();
  // There is no maximum power line here, so the cap has to come from the status table. The average
  // power of 50 and the use of 22 are there as fallbacks.
  const std::string all =
      "HCU[0]\t: Card Series: K100 AI\nHCU[0]\t: Performance Level: auto\n"
      "HCU[0]\t: Average Graphics Package Power (W): 50.0\nHCU[0]\t: HCU use (%): 22\n"
      "HCU[0]\t: PCI Bus: 0000:43:00.0\n";
  const std::string header = "HCU Temp AvgPwr Perf PwrCap VRAM% HCU% Mode\n";
  const std::string mib =
      "HCU[0]: vram Total Memory (MiB): 65520\nHCU[0]: vram Total Used Memory (MiB): 7\n";
  struct Case {
    std::string name;
    FakeToolOnPath::Outputs outputs;
    // Changes the common expected row to what the case should give. The lambdas capture nothing,
    // so they convert to a plain function pointer.
    void (*edit)(DCUInfo&);
  } cases[] = {
      {"no cap line in the full report: the table's cap",
       {all, header + "0 49.0C 41.0W manual 400.0W 12% 3% Normal\n", mib},
       [](DCUInfo&) {}},
      {"an N/A cell: that figure unknown, or the full report's",
       {all, header + "0 N/A 41.0W manual 400.0W 12% N/A Normal\n", mib},
       [](DCUInfo& d) {
         d.Temp.reset();
         // The N/A cell counts as unknown, so the full report's 22 is used; temperature has no
         // such fallback and is reset above.
         d.DCUUTil = 22;
       }},
      {"a table without a cap column: no cap at all",
       {all, "HCU Temp AvgPwr Perf VRAM% HCU% Mode\n0 49.0C 41.0W manual 12% 3% Normal\n", mib},
       [](DCUInfo& d) { d.PwrCap.reset(); }},
      {"a memory report in GiB, shown in MiB",
       {all, header + "0 49.0C 41.0W manual 400.0W 12% 3% Normal\n",
        "HCU[0]: vram Total Memory (GiB): 64\nHCU[0]: vram Total Used Memory (GiB): 16\n"},
       [](DCUInfo& d) {
         // 64 GiB is 64 × 1024 = 65536 MiB, and 16 GiB is 16384 MiB.
         d.MemTotal = 65536;
         d.MemUsed = 16384;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeToolOnPath tool;
    tool.answerWith(c.outputs);
    // The row of the previous case is still in the shared table. A full refresh overwrites its cap
    // too, which the case without a cap column depends on.
    UpdateDCUInfo(true);
    DCUInfo want{0,     "K100 AI", "manual", "N/A", 49, 41,   400,     "0000:43:00.0",
                 65520, 7,         12,       false, 3,  true, "Normal"};
    c.edit(want);
    EXPECT_EQ(GetDCUInfo(), (std::map<int64_t, DCUInfo>{{0, want}}));
  }
}

// The panels draw the device table's texts as they are: escape sequences and stray bytes in the
// tool's output are gone by the time a record reaches it, whichever refresh brought the text.
TEST(UpdateDCUInfo, TextsFromAHostileToolAreClean) {
  utils::initUnitPatterns();
  gpu::Init();
  FakeToolOnPath tool;
  tool.answer("49.0", "\x1b[2J\x1b]0;owned\x07\xc2\x9b\x9b");
  // The full refresh comes first, so the partial pass updates a known row: the power mode is read
  // again, while the name, level and bus id are those of the full pass.
  for (bool full : {true, false}) {
    SCOPED_TRACE(full ? "full" : "partial");
    UpdateDCUInfo(full);
    const auto table = GetDCUInfo();
    ASSERT_EQ(table.size(), 1u);
    const DCUInfo& d = table.at(0);
    EXPECT_TRUE(text::IsClean(d.Fan)) << d.Fan;
    // An unset text becomes an empty one and passes, so this loop alone does not prove that the
    // text arrived; the exact comparison below does so for the power mode.
    for (const auto* s : {&d.Name, &d.PerformanceLevel, &d.BusId, &d.PwrMode}) {
      EXPECT_TRUE(text::IsClean(s->value_or(""))) << s->value_or("unknown");
    }
    // Each escape character and the bell become one question mark, as do the two-byte pair c2 9b
    // and the lone 9b. That gives the three marks at the end, and the printable characters between
    // them stay.
    EXPECT_EQ(d.PwrMode, "Normal?[2J?]0;owned???");
  }
}

}  // namespace
}  // namespace kestu::backend
