#pragma once

// Sending a signal to a process the screen listed, and only to that process: a pid is reused
// once its process ends, so the pid's start time is checked against the one seen in the list
// right before the signal goes out.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/procfs/reader.h"

namespace kestu::utils {

// A signal that can be chosen for a process, by its short name ("TERM").
struct SignalChoice {
  std::string_view name;
  int number = 0;
};

// The signals on offer, the default first.
extern const std::array<SignalChoice, 6> kSignalChoices;

// The choice of that name, or none.
std::optional<SignalChoice> SignalByName(std::string_view name);

// One process for its life: its pid and the clock ticks from the boot to its start.
struct ProcessIdentity {
  int32_t pid = 0;
  uint64_t startTicks = 0;
  bool operator==(const ProcessIdentity&) const = default;
};

enum class KillOutcome {
  kSent,
  kNotPermitted,  // the process belongs to someone else
  kAlreadyGone,   // no process has the pid any more
  kOtherProcess,  // the pid now names a process that started later
  kFailed,        // the system refused for another reason
};

struct KillResult {
  KillOutcome outcome = KillOutcome::kFailed;
  std::string message;  // a few words for the screen, after the pid
  bool operator==(const KillResult&) const = default;
};

// Sends `signal` to `target` when the process behind its pid, as `reader`'s tree shows it, has
// the same start time. Where the system allows, the process is held by a descriptor across the
// check, so that it cannot be replaced between the check and the signal.
KillResult SendSignal(const ProcessIdentity& target, const SignalChoice& signal,
                      const procfs::Reader& reader);
KillResult SendSignal(const ProcessIdentity& target, const SignalChoice& signal);

}  // namespace kestu::utils
