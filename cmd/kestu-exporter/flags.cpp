/*
 * Turns the command line into a Flags value, or into one message that says what is wrong.
 * ParseFlags splits each argument into a name and a value, looks the name up in a table built
 * once, and lets the rule found there check and store the value. The setters share one convention:
 * nothing returned means stored, while a returned text says what was expected and ends the error
 * message. Checks that span several flags run after the loop, when their order no longer matters.
 */
#include "cmd/kestu-exporter/flags.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <optional>

#include "lib/text/sanitize.h"

namespace kestu::exporter {
namespace {

using Setter = std::function<std::optional<std::string>(Flags&, const std::string&)>;

// When `boolean` is true, ParseFlags never takes the next argument as the value, allows the no-
// prefix, and passes `set` only "true" or "false".
struct FlagRule {
  bool boolean;
  Setter set;
};

std::optional<std::string> setCount(unsigned& out, const std::string& v) {
  unsigned n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // The whole text must be consumed: 12x stops early, while -1 and a number too big for unsigned
  // are reported through `ec`. `out` is left untouched in these cases.
  if (ec != std::errc{} || end != v.data() + v.size() || v.empty())
    return "a whole number, 0 for no limit";
  out = n;
  return std::nullopt;
}

// The setter never refuses a value, as ParseFlags has already reduced it to true or false.
FlagRule boolean(bool Flags::*field) {
  return {true, [field](Flags& f, const std::string& v) {
            f.*field = v == "true";
            return std::optional<std::string>();
          }};
}

bool isPath(const std::string& v) {
  if (!v.starts_with('/')) return false;
  // unsigned char keeps bytes above 127 from reaching isalnum as negative values, which is
  // undefined behaviour.
  for (unsigned char c : v) {
    if (!std::isalnum(c) &&
        std::string_view("/._-~").find(static_cast<char>(c)) == std::string_view::npos)
      return false;
  }
  return true;
}

// --collect.<source> and --no-collect.<source>.
FlagRule sourceSwitch(const std::string& source) {
  // The set holds the sources turned off, so turning one on erases it, and the last flag for a
  // source wins. `source` is captured by value because the rule lives on in the table.
  return {true, [source](Flags& f, const std::string& v) {
            if (v == "true")
              f.sourcesOff.erase(source);
            else
              f.sourcesOff.insert(source);
            return std::optional<std::string>();
          }};
}

std::map<std::string, FlagRule> withSourceSwitches(std::map<std::string, FlagRule> table) {
  for (const char* source : kSourceNames)
    table.emplace("collect." + std::string(source), sourceSwitch(source));
  return table;
}

const std::map<std::string, FlagRule>& flagRules() {
  // Built on first use and const from then on, so the iterators ParseFlags compares with end()
  // stay valid and belong to one map.
  static const std::map<std::string, FlagRule> table = withSourceSwitches({
      {"web.listen-address",
       {false,
        [](Flags& f, const std::string& v) -> std::optional<std::string> {
          if (v.find(':') == std::string::npos) return "an address of the form host:port or :port";
          // Repeats add up here, whereas the other setters that take a value overwrite the earlier
          // one.
          f.listenAddresses.push_back(v);
          return std::nullopt;
        }}},
      {"web.telemetry-path",
       {false,
        [](Flags& f, const std::string& v) -> std::optional<std::string> {
          if (!isPath(v) || v == "/" || v == "/-/healthy" || v == "/-/ready")
            return "a path of letters, digits and /._-~ other than /, /-/healthy and /-/ready";
          f.telemetryPath = v;
          return std::nullopt;
        }}},
      {"web.config.file",
       {false,
        [](Flags& f, const std::string& v) -> std::optional<std::string> {
          f.webConfigFile = v;
          return std::nullopt;
        }}},
      {"web.max-requests",
       {false, [](Flags& f, const std::string& v) { return setCount(f.maxRequests, v); }}},
      {"web.systemd-socket", boolean(&Flags::systemdSocket)},
      {"web.disable-exporter-metrics", boolean(&Flags::disableExporterMetrics)},
      {"log.level",
       {false,
        [](Flags& f, const std::string& v) -> std::optional<std::string> {
          auto level = ParseLogLevel(v);
          if (!level) return level.error();
          f.logLevel = *level;
          return std::nullopt;
        }}},
      {"log.format",
       {false,
        [](Flags& f, const std::string& v) -> std::optional<std::string> {
          auto format = ParseLogFormat(v);
          if (!format) return format.error();
          f.logFormat = *format;
          return std::nullopt;
        }}},
      {"collect.timeout",
       {false,
        [](Flags& f, const std::string& v) -> std::
                                               optional<std::string> {
                                                 auto d = ParseDuration(v);
                                                 if (!d) return d.error();
                                                 f.collectTimeout = *d;
                                                 return std::nullopt;
                                               }}},
      {"collect.processes", boolean(&Flags::collectProcesses)},
      {"collect.jobs", boolean(&Flags::collectJobs)},
      {"collect.processes.max",
       {false, [](Flags& f, const std::string& v) { return setCount(f.processesMax, v); }}},
      {"hy-smi.path",
       {false,
        [](Flags& f, const std::string& v) -> std::
                                               optional<std::string> {
                                                 if (v.empty())
                                                   return "the path of the device tool";
                                                 f.toolPath = v;
                                                 return std::nullopt;
                                               }}},
      {"version", boolean(&Flags::version)},
      {"help", boolean(&Flags::help)},
  });
  return table;
}

std::optional<bool> parseBool(const std::string& v) {
  if (v == "true" || v == "1") return true;
  if (v == "false" || v == "0") return false;
  return std::nullopt;
}

}  // namespace

// The defaults and source names are plain text here, not read from Flags, kDefaultListenAddress or
// kSourceNames, so a change to those needs the same change here.
std::string Usage() {
  return "usage: kestu-exporter [flags]\n"
         "\n"
         "Serves the DCU accelerators of this host, and the processes that use them, as\n"
         "Prometheus metrics.\n"
         "\n"
         "flags:\n"
         "  --web.listen-address=ADDR  address to listen on: host:port, [v6addr]:port or :port\n"
         "                             for every interface (default \":9448\"); repeat it to\n"
         "                             listen on several\n"
         "  --web.systemd-socket       serve the sockets systemd passes (socket activation);\n"
         "                             not with --web.listen-address\n"
         "  --web.telemetry-path=PATH  path under which the metrics are served (default\n"
         "                             \"/metrics\")\n"
         "  --web.config.file=FILE     YAML file with tls_server_config and basic_auth_users\n"
         "                             (default: plain HTTP, no authentication)\n"
         "  --web.max-requests=N       scrapes served at once; more get 503; 0 for no limit\n"
         "                             (default 40)\n"
         "  --web.disable-exporter-metrics\n"
         "                             leave out the exporter's own process_* and scrape\n"
         "                             series\n"
         "  --[no-]collect.processes   collect the device processes (default off)\n"
         "  --collect.processes.max=N  the most processes given series; the others are\n"
         "                             counted in kestu_dcu_processes_dropped (default 0:\n"
         "                             no limit)\n"
         "  --[no-]collect.jobs        collect the Slurm jobs that hold devices, without the\n"
         "                             per-process series (default off)\n"
         "  --collect.timeout=DURATION the most one collection may take, e.g. 5s, 500ms\n"
         "                             (default 5s)\n"
         "  --no-collect.SOURCE        leave a source out: all (the full report), status,\n"
         "                             meminfo, ecc, pids, docker or version\n"
         "  --hy-smi.path=PATH         run the device tool at PATH instead of the hy-smi\n"
         "                             found on PATH; it must be a regular file this user\n"
         "                             may run\n"
         "  --log.level=LEVEL          debug, info, warn or error (default info)\n"
         "  --log.format=FORMAT        logfmt or json (default logfmt)\n"
         "  --version                  print the version and exit\n"
         "  -h, --help                 print this text and exit\n";
}

std::expected<std::chrono::milliseconds, std::string> ParseDuration(const std::string& text) {
  // ms must come before s: 500ms also ends in s, and trying that first would leave 500m, which is
  // not a number.
  static const std::pair<const char*, double> units[] = {
      {"ms", 1}, {"s", 1000}, {"m", 60'000}, {"h", 3'600'000}};
  for (const auto& [suffix, scale] : units) {
    std::string_view s(text);
    if (!s.ends_with(suffix)) continue;
    s.remove_suffix(std::char_traits<char>::length(suffix));
    double n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // The first suffix that fits settles the unit. 1m30s matches s, and reading 1m30 stops at the
    // m, so compound durations are refused.
    if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) break;
    double ms = n * scale;
    // Written as !(ms >= 1) so that NaN, which from_chars reads from a text such as nans, is
    // refused too. 24h gives exactly 86400000 and passes; 0.5ms does not.
    if (!(ms >= 1) || ms > 86'400'000) break;
    return std::chrono::milliseconds(static_cast<long long>(std::llround(ms)));
  }
  return std::unexpected("a duration such as 5s or 500ms, from 1ms to 24h");
}

// `args` must not include the program name, since parsing starts at the first element. The first
// error ends the parse, and no partly filled Flags is returned.
std::expected<Flags, std::string> ParseFlags(const std::vector<std::string>& args) {
  Flags flags;
  // Emptied so that given addresses replace the default, and so that an empty list after the loop
  // means the flag was not used.
  flags.listenAddresses.clear();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h") {
      flags.help = true;
      continue;
    }
    if (!arg.starts_with("--") || arg.size() == 2)
      return std::unexpected("unexpected argument \"" + text::Sanitize(arg) + "\"");
    std::string name = arg.substr(2);
    std::optional<std::string> value;
    // Only the first = splits, so --web.config.file=/a=b gives the value /a=b.
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    bool negated = false;
    auto it = flagRules().find(name);
    // The exact name is tried first. --no-collect.jobs then finds collect.jobs, a switch, and is
    // negated; --no-log.level finds a flag that takes a value, so it goes back to unknown.
    if (it == flagRules().end() && name.starts_with("no-")) {
      it = flagRules().find(name.substr(3));
      negated = it != flagRules().end() && it->second.boolean;
      if (!negated) it = flagRules().end();
    }
    // An unmatched name is raw user text and is cleaned before it is echoed. The messages below
    // use `name` as it is, since by then it has matched the table.
    if (it == flagRules().end()) return std::unexpected("unknown flag --" + text::Sanitize(name));
    const FlagRule& rule = it->second;
    if (rule.boolean) {
      std::optional<bool> on = value ? parseBool(*value) : std::optional<bool>(true);
      if (!on || (negated && value))
        return std::unexpected("flag --" + name + " takes no value other than true or false");
      // --collect.jobs=false has `on` false and `negated` false; --no-collect.jobs has both true.
      // Either way the setter gets "false".
      rule.set(flags, (*on != negated) ? "true" : "false");
      continue;
    }
    // An empty text after = counts as a value, so only a flag without = takes the next argument,
    // and it does so even when that argument starts with --.
    if (!value) {
      if (i + 1 >= args.size()) return std::unexpected("flag --" + name + " needs a value");
      value = args[++i];
    }
    if (auto bad = rule.set(flags, *value))
      return std::unexpected("invalid value \"" + text::Sanitize(*value) + "\" for flag --" + name +
                             ": expected " + *bad);
  }
  // Both would leave one of them unheeded: the sockets passed are the only ones served.
  if (flags.systemdSocket && !flags.listenAddresses.empty())
    return std::unexpected(
        "flag --web.listen-address cannot be given with --web.systemd-socket: the sockets the "
        "service manager passes are the ones served (set their addresses in the socket unit)");
  // Filled in only after the check above, which would otherwise take the default for an address
  // given along with the socket flag.
  if (flags.listenAddresses.empty()) flags.listenAddresses = {kDefaultListenAddress};
  return flags;
}

}  // namespace kestu::exporter
