// The proc files a monitored host hands us, one at a time, with the others sound: each parser
// keeps to its fields, and the figures and texts the monitor keeps from them stay in range and
// clean (a command name with spaces, parentheses or newlines included).
//
// The control groups and the one environment variable read of a process name its workload:
// whatever they hold, the container, pod and job are well-formed ids or nothing.
//
// Input: byte 0 picks the file (pid stat, pid status, pid cmdline, meminfo, loadavg, host
// stat, pid cgroup, pid environ), the rest is its text.

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "lib/procfs/cgroup.h"
#include "lib/procfs/environ.h"
#include "lib/procfs/parse.h"
#include "lib/procfs/reader.h"
#include "lib/text/sanitize.h"
#include "sources/processes.h"
#include "sources/workload.h"
#include "utils/system_sample.h"

namespace procfs = kestu::procfs;
namespace text = kestu::text;

namespace {

namespace fs = std::filesystem;

constexpr int kPid = 4242;

struct File {
  const char* path;
  const char* sound;
};

const File kFiles[] = {
    {"4242/stat",
     "4242 (python3 run.py) S 1 4242 4242 0 -1 4194304 100 0 0 0 250 50 0 0 20 0 4 0 1000 "
     "123456789 2048 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n"},
    {"4242/status", "Name:\tpython3\nUid:\t1000\t1000\t1000\t1000\nVmRSS:\t   8192 kB\n"},
    {"4242/cmdline", std::string_view("python3\0run.py\0--fast\0", 22).data()},
    {"meminfo",
     "MemTotal:       16303664 kB\nMemFree:         1093016 kB\n"
     "MemAvailable:    9384428 kB\n"},
    {"loadavg", "0.52 0.58 0.59 1/1024 4242\n"},
    {"stat",
     "cpu  10132153 290696 3084719 46828483 16683 0 25195 0 0 0\n"
     "cpu0 1393280 32966 572056 13343292 6130 0 17875 0 0 0\nbtime 1700000000\n"},
    {"4242/cgroup",
     "8:freezer:/slurm/uid_1000/job_4711/step_0\n"
     "1:name=systemd:/kubepods.slice/kubepods-burstable.slice/"
     "kubepods-burstable-pod5b1e9a6c_2f3d_4e8a_9b7c_1d2e3f4a5b6c.slice/"
     "cri-containerd-3f4a9c2e1b7d5a6f8e9d0c1b2a3f4e5d6c7b8a9f0e1d2c3b4a5f6e7d8c9b0a1f.scope\n"
     "0::/\n"},
    {"4242/environ", std::string_view("HOME=/home/u\0SLURM_JOB_ID=4711\0", 31).data()},
};

void Write(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string_view Sound(size_t i) {
  // The command line's arguments and the environment's entries end in NUL bytes.
  if (i == 2) return {kFiles[i].sound, 22};
  if (i == 7) return {kFiles[i].sound, 31};
  return kFiles[i].sound;
}

bool AllOf(std::string_view s, std::string_view allowed) {
  return s.find_first_not_of(allowed) == std::string_view::npos;
}

constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kHex = "0123456789abcdef";

void CheckWorkload(const kestu::sources::Workload& w) {
  const bool shortId = w.container.size() == 12 && AllOf(w.container, kHex);
  const bool name =
      w.container.size() <= 76 &&
      AllOf(w.container, "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_.-");
  FUZZ_CHECK(w.container.empty() || shortId || name);
  FUZZ_CHECK(w.pod_uid.empty() || (w.pod_uid.size() >= 32 && w.pod_uid.size() <= 36 &&
                                   AllOf(w.pod_uid, "0123456789abcdef-")));
  FUZZ_CHECK(w.slurm_job.size() <= 20 && AllOf(w.slurm_job, kDigits));
}

// A tree of sound files under TMPDIR, which scripts/run-fuzz.sh puts in memory where it can:
// the files are rewritten for every input.
const std::string& Root() {
  // Never destroyed, so the removal at exit can still name it.
  static const std::string& root = *new std::string([] {
    std::string tmpl = (fs::temp_directory_path() / "kestu-procfs-fuzz-XXXXXX").string();
    FUZZ_CHECK(mkdtemp(tmpl.data()) != nullptr);
    fs::create_directories(fs::path(tmpl) / std::to_string(kPid));
    for (size_t i = 0; i < std::size(kFiles); ++i) Write(tmpl + "/" + kFiles[i].path, Sound(i));
    return tmpl;
  }());
  static const bool removed_at_exit = std::atexit([] { fs::remove_all(root); }) == 0;
  (void)removed_at_exit;
  return root;
}

bool InRange(double v) { return std::isfinite(v) && v >= 0; }

void CheckParser(size_t which, std::string_view text) {
  switch (which) {
    case 0:
      if (auto st = procfs::ParseProcStat(text)) {
        const size_t open = text.find('('), close = text.rfind(')');
        FUZZ_CHECK(st->comm == text.substr(open + 1, close - open - 1));
      }
      break;
    case 2:
      for (const auto& arg : procfs::ParseCmdline(text))
        FUZZ_CHECK(!arg.empty() && arg.find('\0') == std::string::npos);
      break;
    case 3:
      if (auto mem = procfs::ParseMemInfo(text)) FUZZ_CHECK(mem->available <= mem->total);
      break;
    case 4:
      if (auto load = procfs::ParseLoadAvg(text))
        FUZZ_CHECK(InRange(load->load1) && InRange(load->load5) && InRange(load->load15));
      break;
    case 5:
      if (auto cpu = procfs::ParseCPUTimes(text, 100))
        FUZZ_CHECK(InRange(cpu->user) && InRange(cpu->idle) && InRange(cpu->guest_nice));
      break;
    case 6: {
      const auto lines = procfs::ParseCgroup(text);
      for (const auto& line : lines)
        FUZZ_CHECK(line.path.starts_with('/') && line.path.find('\n') == std::string::npos);
      CheckWorkload(kestu::sources::ClassifyCgroups(lines));
      break;
    }
    case 7: {
      // The answer does not depend on how the file's text arrives.
      const auto whole = procfs::FindEnvironValue(text, "SLURM_JOB_ID");
      procfs::EnvironScan scan("SLURM_JOB_ID");
      for (size_t at = 0; at < text.size(); at += 7) scan.Feed(text.substr(at, 7));
      FUZZ_CHECK(scan.Finish() == whole);
      if (whole) FUZZ_CHECK(whole->size() <= 256 && whole->find('\0') == std::string::npos);
      break;
    }
  }
}

void CheckHost(const procfs::Reader& reader) {
  // The previous reading is the sound one, so the percent spans the step to the text at hand.
  kestu::utils::CPUSampler sampler;
  kestu::utils::sampleCPU(sampler, *procfs::ParseCPUTimes(kFiles[5].sound, 100));
  auto info = kestu::utils::GetSysInfo(sampler, reader);
  if (!info) return;
  FUZZ_CHECK(InRange(info->CPUPercent) && info->CPUPercent <= 100);
  FUZZ_CHECK(InRange(info->LoadAverage1) && InRange(info->LoadAverage5) &&
             InRange(info->LoadAverage15));
  FUZZ_CHECK(info->MemUsage <= info->MemTotal);
  FUZZ_CHECK(InRange(info->MemUsagePercent) && info->MemUsagePercent <= 100);
}

void CheckProcess(const procfs::Reader& reader) {
  const kestu::sources::ContainerIds containers;
  kestu::utils::AccountNames users;
  const kestu::sources::HostView host{reader, containers, std::chrono::system_clock::now(), users};
  for (const auto& [pid, facts] : kestu::sources::ReadProcessFacts({kPid}, host)) {
    FUZZ_CHECK(pid == kPid && facts.pid == kPid);
    for (const auto* t : {&facts.user, &facts.commandLine, &facts.program})
      FUZZ_CHECK(!*t || text::IsClean(**t));
    FUZZ_CHECK((!facts.cpuPercent || InRange(*facts.cpuPercent)) &&
               (!facts.memoryPercent || InRange(*facts.memoryPercent)) &&
               (!facts.cpuSeconds || InRange(*facts.cpuSeconds)));
  }
  if (auto process = reader.Open(kPid)) CheckWorkload(kestu::sources::ReadWorkload(*process));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t which = data[0] % std::size(kFiles);
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  CheckParser(which, text);
  const std::string path = Root() + "/" + kFiles[which].path;
  Write(path, text);
  const procfs::Reader reader(Root());
  CheckHost(reader);
  CheckProcess(reader);
  Write(path, Sound(which));
  return 0;
}
