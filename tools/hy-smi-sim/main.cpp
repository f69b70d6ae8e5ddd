// A stand-in for the device management tool hy-smi: answers its seven invocations with
// simulated devices, configured and damaged on purpose through HYSMI_SIM_* variables
// (README.md next to this file).

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "tools/hy-smi-sim/faults.h"
#include "tools/hy-smi-sim/hostpids.h"
#include "tools/hy-smi-sim/invocation_log.h"
#include "tools/hy-smi-sim/model.h"
#include "tools/hy-smi-sim/reports.h"
#include "tools/hy-smi-sim/settings.h"

namespace {

// Returned when the settings are rejected and when the arguments are not recognised; the message
// from `fail` tells the two apart.
constexpr int kUsageStatus = 2;

int fail(const std::string& message) {
  hysmi::WriteFully(2, "hy-smi: " + message + "\n");
  return kUsageStatus;
}

void sleepMs(uint64_t ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep stores the unslept remainder in `left` when a signal interrupts it, so each retry
  // sleeps only what is left. 1500 ms starts as 1 s and 500000000 ns.
  while (nanosleep(&left, &left) != 0) {
  }
}

// Sleeps until a signal ends the process. The dispositions a parent may have left ignored or
// blocked are reset, so SIGTERM and SIGINT end it as well as SIGKILL does.
[[noreturn]] void hang() {
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGHUP, SIG_DFL);
  sigset_t all;
  sigemptyset(&all);
  // Comes after the dispositions are reset, so a pending signal let through by the empty mask
  // already takes its default action and ends the process.
  sigprocmask(SIG_SETMASK, &all, nullptr);
  // pause() returns once a signal handler has run; the loop keeps the [[noreturn]] promise.
  for (;;) pause();
}

std::vector<int64_t> pidsFor(const hysmi::Settings& s) {
  // An explicit list wins and the host's processes are not looked at. ReadSettings has then set
  // `procCount` to the list's length.
  if (!s.explicitPids.empty()) return hysmi::RepeatTo(s.explicitPids, s.procCount);
  return hysmi::ChooseHostPids(s.procRoot, s.procCount);
}

int64_t currentSecond(const hysmi::Settings& s) {
  return s.clock.value_or(static_cast<int64_t>(std::time(nullptr)));
}

// Without a configured seed, processes started in the same second differ by pid. Seconds lie 65537
// apart, so two neighbouring seconds give the same seed only to pids exactly 65537 apart.
uint64_t garbageSeed(const hysmi::Settings& s) {
  return s.seed.value_or(static_cast<uint64_t>(std::time(nullptr)) * 65537ULL +
                         static_cast<uint64_t>(getpid()));
}

int answer(hysmi::Invocation which, const hysmi::Settings& s) {
  using hysmi::FaultKind;
  const hysmi::Fault fault = s.FaultFor(which);
  // A delay fault adds to the general delay: 200 ms plus "delay:300" sleeps 500 ms. It comes
  // before every other fault.
  uint64_t delay = s.delayMs + (fault.kind == FaultKind::Delay ? fault.amount : 0);
  if (delay > 0) sleepMs(delay);
  if (fault.kind == FaultKind::Hang) hang();
  const bool merged = which == hysmi::Invocation::All || which == hysmi::Invocation::Status;
  if (fault.kind == FaultKind::Garbage)
    return hysmi::Garbage(garbageSeed(s), merged).WriteAll() ? 0 : 1;

  const bool needsPids = which == hysmi::Invocation::Pids;
  hysmi::Model model = hysmi::BuildModel(s.deviceIds, s.procCount, currentSecond(s), s.frozen);
  // Only --showpids prints pids, so the other invocations skip the search. `model` and `pids` are
  // named locals because ReportInput holds references to them.
  std::vector<int64_t> pids = needsPids ? pidsFor(s) : std::vector<int64_t>{};
  hysmi::Output out = hysmi::Report(which, {.model = model,
                                            .pids = pids,
                                            .escapes = fault.kind == FaultKind::Escape,
                                            .notAvailable = fault.kind == FaultKind::NotAvailable,
                                            .older = fault.kind == FaultKind::Older,
                                            .fanTable = fault.kind == FaultKind::FanTable,
                                            .missingLines = fault.kind == FaultKind::MissingLines});
  if (fault.kind == FaultKind::ErrorLine) out = hysmi::AfterErrorLine(out);
  if (fault.kind == FaultKind::Exit) {
    // The result of the write is dropped because the exit status is already fixed by the fault;
    // ParseFault keeps it within 1 to 255.
    hysmi::Truncated(out, fault.amount).WriteAll();
    return static_cast<int>(fault.amount);
  }
  if (fault.kind == FaultKind::Huge) hysmi::PadToSize(out, fault.amount, which);
  return out.WriteAll() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  hysmi::SettingsOrError read =
      hysmi::ReadSettings([](const char* name) -> const char* { return std::getenv(name); });
  if (!read.settings) return fail(read.error);
  const hysmi::Settings& settings = *read.settings;
  // Logged before the arguments are classified and answered, so unknown, hanging and failing
  // invocations leave a line too. Rejected settings leave none.
  if (!settings.logPath.empty()) hysmi::AppendLog(settings.logPath, hysmi::LogLine(args));

  hysmi::Invocation which = hysmi::ClassifyArgs(args);
  if (which == hysmi::Invocation::Unknown) {
    // Drops the five characters of "args:" but keeps the space before the first argument, which
    // the message needs after its colon. There is at least one argument here, since an empty list
    // means the status table.
    std::string joined = hysmi::LogLine(args).substr(5);
    joined.pop_back();
    return fail("unknown arguments:" + joined +
                "\nusage: hy-smi [--version | --showdriverversion | -a | --showpids | --showecc |"
                " --showmeminfo vram]");
  }
  return answer(which, settings);
}
