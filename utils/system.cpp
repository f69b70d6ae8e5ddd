/*
 * Builds host snapshots from procfs readings. CPU times are cumulative, so a percentage needs two
 * readings: a CPUSampler keeps the previous one under its mutex, and sampleCPU compares and
 * replaces it. The shorter GetSysInfo forms fill in the live proc tree and the process-wide
 * sampler, which initSystem must have made first.
 */
#include "utils/system.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "lib/text/sanitize.h"
#include "lib/text/syserror.h"
#include "utils/init.h"
#include "utils/system_sample.h"
#include "utils/sysuser.h"

namespace kestu::utils {

struct CPUSampler::State {
  std::mutex lock;
  std::optional<procfs::CPUTimes> previous;
};

CPUSampler::CPUSampler() : state_(std::make_unique<State>()) {
  // A failed reading leaves `previous` empty, and the first sample then gives 0.
  if (auto first = procfs::Reader().TotalCPUTimes()) state_->previous = *first;
}

// Defined here because unique_ptr needs the complete State to delete it.
CPUSampler::~CPUSampler() = default;

namespace {

// Written once by initSystem, before any other task exists.
std::unique_ptr<CPUSampler> processSampler;

double percent(uint64_t part, uint64_t whole) {
  // A host without swap has a whole of 0 and shows 0 percent, not NaN.
  return whole == 0 ? 0 : static_cast<double>(part) / static_cast<double>(whole) * 100;
}

}  // namespace

std::expected<std::string, std::string> GetHostName() {
  // The last byte stays zero, so even a truncated name is terminated.
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) {
    return std::unexpected(std::string("hostname: ") + text::ErrnoText(errno));
  }
  return text::Sanitize(buf);
}

std::string GetUserName() { return Accounts().NameOf(::getuid()); }

void initSystem() { processSampler = std::make_unique<CPUSampler>(); }

CPUSampler& ProcessCPUSampler() { return *processSampler; }

double sampleCPU(CPUSampler& sampler, const procfs::CPUTimes& reading) {
  auto& st = sampler.state();
  // One lock spans comparison and replacement, so two callers never measure from the same stored
  // reading.
  std::lock_guard guard(st.lock);
  double busy = st.previous ? procfs::CPUBusyPercent(*st.previous, reading) : 0;
  st.previous = reading;
  return busy;
}

std::expected<SysInfo, std::string> GetSysInfo(CPUSampler& sampler, const procfs::Reader& reader) {
  SysInfo info;
  auto load = reader.LoadAvg();
  if (!load) return std::unexpected(load.error());
  auto cpu = reader.TotalCPUTimes();
  if (!cpu) return std::unexpected(cpu.error());
  // This already ends the sampler's interval, even if the swap or memory reading below fails.
  info.CPUPercent = sampleCPU(sampler, *cpu);
  info.LoadAverage1 = load->load1;
  info.LoadAverage5 = load->load5;
  info.LoadAverage15 = load->load15;

  auto swap = reader.Swap();
  if (!swap) return std::unexpected(swap.error());
  info.SwapTotal = swap->total;
  info.SwapUsage = swap->free < swap->total ? swap->total - swap->free : 0;
  info.SwapUsagePercent = percent(info.SwapUsage, info.SwapTotal);

  auto mem = reader.Memory();
  if (!mem) return std::unexpected(mem.error());
  info.MemTotal = mem->total;
  // Unsigned subtraction would wrap if more were available than the total, so that case counts as
  // no use. With 3000 total and 2000 available, 1000 is used.
  info.MemUsage = mem->available < mem->total ? mem->total - mem->available : 0;
  info.MemUsagePercent = percent(info.MemUsage, info.MemTotal);

  info.DateTime = std::chrono::system_clock::now();
  return info;
}

std::expected<SysInfo, std::string> GetSysInfo(CPUSampler& sampler) {
  return GetSysInfo(sampler, procfs::Reader());
}

std::expected<SysInfo, std::string> GetSysInfo() {
  if (!processSampler) return std::unexpected("host statistics: utils::Init has not run");
  return GetSysInfo(*processSampler);
}

}  // namespace kestu::utils
