#pragma once

// The simulator's settings, all read from the environment once at start.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hysmi {

// The seven invocations, and Unknown for any other argument list.
enum class Invocation { Version, Driver, All, Status, Pids, Ecc, MemInfo, Unknown };

// The name of an invocation in HYSMI_SIM_FAULT ("version", "all", ...).
std::string_view InvocationName(Invocation which);
Invocation ClassifyArgs(const std::vector<std::string_view>& args);

// NotAvailable, Older, FanTable, ErrorLine and MissingLines are not damage but what real tools
// print on some hosts (README.md).
enum class FaultKind {
  None,
  Exit,
  Garbage,
  Huge,
  Delay,
  Hang,
  Escape,
  NotAvailable,
  Older,
  FanTable,
  ErrorLine,
  MissingLines,
};

struct Fault {
  FaultKind kind = FaultKind::None;
  // Exit: the status; Huge: the total size in bytes; Delay: milliseconds.
  uint64_t amount = 0;
};

struct Settings {
  std::vector<int64_t> deviceIds;     // explicit ids, or 0..count-1
  size_t procCount = 0;               // number of process blocks in --showpids
  std::vector<int64_t> explicitPids;  // empty: choose from the host
  std::string procRoot = "/proc";
  bool frozen = false;           // HYSMI_SIM_STATIC=1
  std::optional<int64_t> clock;  // HYSMI_SIM_TIME: pins the clock to this second
  std::map<std::string, Fault, std::less<>> faults;  // by invocation name, "*" for all
  uint64_t delayMs = 0;
  std::string logPath;
  std::optional<uint64_t> seed;

  // The fault for one invocation: its own entry wins over the "*" entry.
  Fault FaultFor(Invocation which) const;
};

// A setting is looked up through `getenv`-like `lookup` (nullptr: unset). An error is a message
// naming the variable and the text that was rejected.
using EnvLookup = const char* (*)(const char*);
struct SettingsOrError {
  std::optional<Settings> settings;
  std::string error;
};
SettingsOrError ReadSettings(EnvLookup lookup);

// Parses one fault text such as "exit:3", "huge", "delay:250"; nothing when it is invalid.
std::optional<Fault> ParseFault(std::string_view text);

}  // namespace hysmi
