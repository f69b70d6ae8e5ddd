/*
 * Turns environment variables into one checked Settings value, and an argument list into an
 * Invocation. ReadSettings fetches each variable through the lookup its caller passes in, and a
 * Reader parses it. A bad value does not stop the reading: the Reader keeps the first complaint
 * and goes on with a fallback, and the end of ReadSettings returns either the settings or that
 * message. Faults are stored under the names InvocationName gives, and FaultFor later finds them
 * by the same names.
 */
#include "tools/hy-smi-sim/settings.h"

#include <charconv>

namespace hysmi {
namespace {

constexpr uint64_t kDefaultDevices = 4;
constexpr uint64_t kDefaultProcs = 6;
// The limits are inclusive: 4096 devices are accepted, 4097 is an error and is not cut down to the
// limit.
constexpr uint64_t kMaxDevices = 4096;
constexpr uint64_t kMaxProcs = 100000;
constexpr uint64_t kDefaultExitCode = 1;
constexpr uint64_t kDefaultHugeBytes = 10ULL * 1024 * 1024;
constexpr uint64_t kMaxHugeBytes = 1ULL << 30;

// Accepts plain decimal digits only. A sign or a leading space fails to parse, "12x" stops before
// its end, and a number beyond 64 bits sets `ec`; all of them give nullopt.
std::optional<uint64_t> parseUnsigned(std::string_view text) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Empty parts are kept, so "1,,2" gives "1", "" and "2", and the callers reject the empty one. The
// parts are views into `text` and must not outlive it.
std::vector<std::string_view> splitCommas(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    size_t comma = text.find(',');
    parts.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return parts;
    text.remove_prefix(comma + 1);
  }
}

// One bad entry voids the whole list, a trailing comma included. Order and duplicates are kept.
// `max` has to fit int64_t for the cast below to keep the value.
std::optional<std::vector<int64_t>> parseIdList(std::string_view text, uint64_t max) {
  std::vector<int64_t> ids;
  for (std::string_view part : splitCommas(text)) {
    auto value = parseUnsigned(part);
    if (!value || *value > max) return std::nullopt;
    ids.push_back(static_cast<int64_t>(*value));
  }
  return ids;
}

// Parses variables one at a time and remembers the first failure. The methods return a usable
// fallback even then, so `error` must be checked before the results are trusted.
struct Reader {
  EnvLookup lookup;
  std::string error;

  // The variable's text, or nothing when it is unset or empty.
  std::optional<std::string_view> text(const char* name) const {
    const char* value = lookup(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    // A view of the text the lookup returned, not a copy; settings that outlive the reading copy
    // it into a string.
    return std::string_view(value);
  }

  void reject(const char* name, std::string_view value) {
    // Later complaints are dropped, so the message names the first bad value in reading order.
    if (error.empty())
      error = std::string("invalid ") + name + " value: \"" + std::string(value) + "\"";
  }

  // Unset and empty give `fallback` without a complaint; malformed or above `max` gives it with
  // one. A caller that must tell unset from a real value asks text() first.
  uint64_t number(const char* name, uint64_t fallback, uint64_t max) {
    auto value = text(name);
    if (!value) return fallback;
    auto parsed = parseUnsigned(*value);
    if (!parsed || *parsed > max) {
      reject(name, *value);
      return fallback;
    }
    return *parsed;
  }

  // An empty result means either unset or invalid; only `error` tells which.
  std::vector<int64_t> list(const char* name, uint64_t max) {
    auto value = text(name);
    if (!value) return {};
    auto parsed = parseIdList(*value, max);
    if (!parsed) reject(name, *value);
    return parsed.value_or(std::vector<int64_t>{});
  }
};

bool knownFaultTarget(std::string_view which) {
  if (which == "*") return true;
  // Invocation::Unknown is left out, so "unknown" is refused as a target although InvocationName
  // returns it.
  for (auto inv : {Invocation::Version, Invocation::Driver, Invocation::All, Invocation::Status,
                   Invocation::Pids, Invocation::Ecc, Invocation::MemInfo}) {
    if (InvocationName(inv) == which) return true;
  }
  return false;
}

void readFaults(Reader& reader, Settings& s) {
  auto value = reader.text("HYSMI_SIM_FAULT");
  if (!value) return;
  for (std::string_view entry : splitCommas(*value)) {
    size_t eq = entry.find('=');
    std::string_view which = entry.substr(0, eq);
    // Without "=" `eq` is npos and `which` is the whole entry, so the entry is rejected here
    // before `eq + 1` could wrap round to 0.
    auto fault = eq == std::string_view::npos ? std::nullopt : ParseFault(entry.substr(eq + 1));
    if (!fault || !knownFaultTarget(which)) {
      reader.reject("HYSMI_SIM_FAULT", entry);
      return;
    }
    // A later entry for the same target replaces the earlier one: "all=na,all=hang" hangs.
    s.faults[std::string(which)] = *fault;
  }
}

}  // namespace

// These strings are also the targets HYSMI_SIM_FAULT accepts and the keys of `faults`, so renaming
// one changes what users must write.
std::string_view InvocationName(Invocation which) {
  switch (which) {
    case Invocation::Version:
      return "version";
    case Invocation::Driver:
      return "driver";
    case Invocation::All:
      return "all";
    case Invocation::Status:
      return "status";
    case Invocation::Pids:
      return "pids";
    case Invocation::Ecc:
      return "ecc";
    case Invocation::MemInfo:
      return "meminfo";
    case Invocation::Unknown:
      break;
  }
  return "unknown";
}

// Matches the whole list exactly: "vram --showmeminfo", or a known option with an extra argument,
// is Unknown.
Invocation ClassifyArgs(const std::vector<std::string_view>& args) {
  if (args.empty()) return Invocation::Status;
  if (args.size() == 2) {
    return args[0] == "--showmeminfo" && args[1] == "vram" ? Invocation::MemInfo
                                                           : Invocation::Unknown;
  }
  if (args.size() != 1) return Invocation::Unknown;
  if (args[0] == "--version") return Invocation::Version;
  if (args[0] == "--showdriverversion") return Invocation::Driver;
  if (args[0] == "-a") return Invocation::All;
  if (args[0] == "--showpids") return Invocation::Pids;
  if (args[0] == "--showecc") return Invocation::Ecc;
  return Invocation::Unknown;
}

std::optional<Fault> ParseFault(std::string_view text) {
  size_t colon = text.find(':');
  std::string_view name = text.substr(0, colon);
  std::optional<uint64_t> amount;
  if (colon != std::string_view::npos) {
    amount = parseUnsigned(text.substr(colon + 1));
    // A colon must be followed by a number, so "exit:" is an error and does not mean the default
    // code.
    if (!amount) return std::nullopt;
  }
  // For kinds that take no number: "hang:5" is rejected, so a mistaken amount does not go
  // unnoticed.
  auto withoutAmount = [&](FaultKind kind) -> std::optional<Fault> {
    if (amount) return std::nullopt;
    return Fault{kind, 0};
  };
  if (name == "exit") {
    uint64_t code = amount.value_or(kDefaultExitCode);
    // Zero would look like success, and an exit status carries only eight bits, so 256 would
    // arrive as 0.
    if (code == 0 || code > 255) return std::nullopt;
    return Fault{FaultKind::Exit, code};
  }
  if (name == "huge") {
    uint64_t bytes = amount.value_or(kDefaultHugeBytes);
    if (bytes > kMaxHugeBytes) return std::nullopt;
    return Fault{FaultKind::Huge, bytes};
  }
  if (name == "delay") {
    // The one kind whose amount is required; there is no default delay.
    if (!amount) return std::nullopt;
    return Fault{FaultKind::Delay, *amount};
  }
  if (name == "garbage") return withoutAmount(FaultKind::Garbage);
  if (name == "hang") return withoutAmount(FaultKind::Hang);
  if (name == "escape") return withoutAmount(FaultKind::Escape);
  if (name == "na") return withoutAmount(FaultKind::NotAvailable);
  if (name == "older") return withoutAmount(FaultKind::Older);
  if (name == "fan") return withoutAmount(FaultKind::FanTable);
  if (name == "errorline") return withoutAmount(FaultKind::ErrorLine);
  if (name == "missing") return withoutAmount(FaultKind::MissingLines);
  return std::nullopt;
}

// The invocation's own entry replaces the "*" entry and is not combined with it: under
// "*=hang,all=na", `all` gets only "na" and the others hang.
Fault Settings::FaultFor(Invocation which) const {
  if (auto own = faults.find(InvocationName(which)); own != faults.end()) return own->second;
  if (auto every = faults.find("*"); every != faults.end()) return every->second;
  return Fault{};
}

SettingsOrError ReadSettings(EnvLookup lookup) {
  Reader reader{lookup, {}};
  Settings s;
  s.deviceIds = reader.list("HYSMI_SIM_DEVICE_IDS", INT32_MAX);
  // A list of ids takes precedence, and HYSMI_SIM_DEVICES is then not even read. Otherwise a count
  // of 3 gives the ids 0, 1 and 2.
  if (!reader.text("HYSMI_SIM_DEVICE_IDS")) {
    uint64_t count = reader.number("HYSMI_SIM_DEVICES", kDefaultDevices, kMaxDevices);
    for (uint64_t i = 0; i < count; ++i) s.deviceIds.push_back(static_cast<int64_t>(i));
  }
  s.explicitPids = reader.list("HYSMI_SIM_PIDS", INT32_MAX);
  s.procCount = s.explicitPids.empty() ? reader.number("HYSMI_SIM_PROCS", kDefaultProcs, kMaxProcs)
                                       : s.explicitPids.size();
  if (auto root = reader.text("HOST_PROC")) s.procRoot = std::string(*root);
  // Only the exact text "1" freezes the model; "true" or "0" does not.
  s.frozen = reader.text("HYSMI_SIM_STATIC") == std::optional<std::string_view>("1");
  // Tested first because number() returns 0 for an unset variable, while an empty `clock` must
  // mean the present time.
  if (reader.text("HYSMI_SIM_TIME"))
    s.clock = static_cast<int64_t>(reader.number("HYSMI_SIM_TIME", 0, INT64_MAX));
  readFaults(reader, s);
  s.delayMs = reader.number("HYSMI_SIM_DELAY_MS", 0, UINT32_MAX);
  if (auto log = reader.text("HYSMI_SIM_LOG")) s.logPath = std::string(*log);
  if (reader.text("HYSMI_SIM_SEED")) s.seed = reader.number("HYSMI_SIM_SEED", 0, UINT64_MAX);
  // Checked after the last variable is read, so half-valid settings are never handed out.
  if (!reader.error.empty()) return {std::nullopt, reader.error};
  return {std::move(s), {}};
}

}  // namespace hysmi
