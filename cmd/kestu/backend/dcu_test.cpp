#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cmd/kestu/backend/main.h"
#include "gpu/hysmi.h"
#include "lib/text/sanitize.h"
#include "sources/devices.h"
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

// The figures the panels read, so a failing comparison shows what differs.
void PrintTo(const DCUInfo& r, std::ostream* os) {
  *os << "{Id=" << r.Id() << " Name=" << r.Name() << " PerformanceLevel=" << r.PerformanceLevel()
      << " Temp=" << r.Temp() << " PwrAvg=" << r.PwrAvg() << " PwrCap=" << r.PwrCap()
      << " BusId=" << r.BusId() << " MemTotal=" << r.MemTotal() << " MemUsed=" << r.MemUsed()
      << " MemUsedPerent=" << r.MemUsedPerent() << " Mig=" << r.Mig() << " DCUUTil=" << r.DCUUTil()
      << " Ecc=" << r.Ecc() << " PwrMode=" << r.PwrMode() << "}";
}

namespace {

// Device 0 as the fake tool below gives it.
sources::Device fakeDevice() {
  sources::Device d;
  d.identity.series = "K100 AI";
  d.identity.busId = "0000:43:00.0";
  d.performanceLevel = "manual";
  d.temperature = 49;
  d.powerAverage = 41;
  d.powerCap = 300;
  d.memoryTotalBytes = 65520ULL << 20;
  d.memoryUsedBytes = 7ULL << 20;
  d.memoryUsedPercent = 12;
  d.utilization = 3;
  d.ecc = true;
  d.powerMode = "Normal";
  return d;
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
  EXPECT_TRUE(GetDCUInfo().empty());

  FakeToolOnPath tool;
  tool.answer("49.0");
  UpdateDCUInfo(true);
  sources::Device want = fakeDevice();
  EXPECT_EQ(GetDCUInfo(), (std::map<int64_t, DCUInfo>{{0, want}}));

  tool.answer("51.5");
  UpdateDCUInfo(false);
  want.temperature = 51.5f;
  EXPECT_EQ(GetDCUInfo(), (std::map<int64_t, DCUInfo>{{0, want}}));
}

// What real tools print, through the real parsers: an N/A cell, a missing line and a report in
// GiB each give the figure they should, and no figure a tool did not give.
TEST(UpdateDCUInfo, RealFormatsAgainstAFakeTool) {
  utils::initUnitPatterns();
  gpu::Init();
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
    void (*edit)(sources::Device&);
  } cases[] = {
      {"no cap line in the full report: the table's cap",
       {all, header + "0 49.0C 41.0W manual 400.0W 12% 3% Normal\n", mib},
       [](sources::Device&) {}},
      {"an N/A cell: that figure unknown, or the full report's",
       {all, header + "0 N/A 41.0W manual 400.0W 12% N/A Normal\n", mib},
       [](sources::Device& d) {
         d.temperature.reset();
         d.utilization = 22;
       }},
      {"a table without a cap column: no cap at all",
       {all, "HCU Temp AvgPwr Perf VRAM% HCU% Mode\n0 49.0C 41.0W manual 12% 3% Normal\n", mib},
       [](sources::Device& d) { d.powerCap.reset(); }},
      {"a memory report in GiB, shown in MiB",
       {all, header + "0 49.0C 41.0W manual 400.0W 12% 3% Normal\n",
        "HCU[0]: vram Total Memory (GiB): 64\nHCU[0]: vram Total Used Memory (GiB): 16\n"},
       [](sources::Device& d) {
         d.memoryTotalBytes = 64ULL << 30;
         d.memoryUsedBytes = 16ULL << 30;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeToolOnPath tool;
    tool.answerWith(c.outputs);
    UpdateDCUInfo(true);
    sources::Device want = fakeDevice();
    want.powerCap = 400;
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
  for (bool full : {true, false}) {
    SCOPED_TRACE(full ? "full" : "partial");
    UpdateDCUInfo(full);
    const auto table = GetDCUInfo();
    ASSERT_EQ(table.size(), 1u);
    const DCUInfo& d = table.at(0);
    for (const auto* s : {&d.Name(), &d.PerformanceLevel(), &d.BusId(), &d.PwrMode()}) {
      EXPECT_TRUE(text::IsClean(s->value_or(""))) << s->value_or("unknown");
    }
    EXPECT_EQ(d.PwrMode(), "Normal?[2J?]0;owned???");
  }
}

}  // namespace
}  // namespace kestu::backend
