#pragma once

// One snapshot of the host: CPU use, load, memory and swap, and its time.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace kestu::utils {

struct SysInfo {
  double CPUPercent = 0;
  double LoadAverage1 = 0;
  double LoadAverage5 = 0;
  double LoadAverage15 = 0;
  uint64_t MemTotal = 0;
  uint64_t SwapTotal = 0;
  uint64_t MemUsage = 0;
  uint64_t SwapUsage = 0;
  double MemUsagePercent = 0;
  double SwapUsagePercent = 0;
  std::chrono::system_clock::time_point DateTime;
};

// A previous reading of the host's cumulative CPU times. The CPU percent of a snapshot covers
// the time since the previous reading of the sampler it is taken with; the reading is taken at
// construction. Guarded by a lock of its own.
class CPUSampler {
 public:
  CPUSampler();
  ~CPUSampler();
  CPUSampler(const CPUSampler&) = delete;
  CPUSampler& operator=(const CPUSampler&) = delete;

  struct State;
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// The process-wide sampler, made by the package start-up.
CPUSampler& ProcessCPUSampler();

// The host's name, cleaned of control characters; an error when the system cannot say.
std::expected<std::string, std::string> GetHostName();
// The account name of the real user id, or the id in digits when no account has it.
std::string GetUserName();

// A snapshot whose CPU percent is measured against the process-wide previous reading.
std::expected<SysInfo, std::string> GetSysInfo();
// The same against `sampler`'s own previous reading.
std::expected<SysInfo, std::string> GetSysInfo(CPUSampler& sampler);

}  // namespace kestu::utils
