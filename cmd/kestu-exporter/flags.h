#pragma once

// The exporter's command line, in the style Prometheus exporters share: "--name=value" or
// "--name value", booleans as "--name" and "--no-name".

#include <chrono>
#include <expected>
#include <set>
#include <string>
#include <vector>

#include "cmd/kestu-exporter/logger.h"

namespace kestu::exporter {

inline constexpr const char* kDefaultListenAddress = ":9448";

struct Flags {
  // Every --web.listen-address given, in order; the default only when none is.
  std::vector<std::string> listenAddresses = {kDefaultListenAddress};
  bool systemdSocket = false;  // serve the sockets the service manager passes instead
  std::string telemetryPath = "/metrics";
  std::string webConfigFile;  // empty: plain HTTP, no authentication
  unsigned maxRequests = 40;  // 0: no limit
  bool disableExporterMetrics = false;
  LogLevel logLevel = LogLevel::Info;
  LogFormat logFormat = LogFormat::Logfmt;
  bool collectProcesses = false;
  bool collectJobs = false;
  unsigned processesMax = 0;  // 0: no limit
  std::chrono::milliseconds collectTimeout = std::chrono::seconds(5);
  std::set<std::string> sourcesOff;  // the sources --no-collect.<source> turned off
  std::string toolPath;              // --hy-smi.path; empty: "hy-smi" searched on PATH
  bool version = false;
  bool help = false;
};

// The usage text printed by --help and after a bad flag.
std::string Usage();

// The names of the sources, each of which --no-collect.<name> turns off.
inline constexpr const char* kSourceNames[] = {"all",  "status", "meminfo", "ecc",
                                               "pids", "docker", "version"};

// The flags of argv[1..]; a bad flag or value gives a one-line message that names it.
std::expected<Flags, std::string> ParseFlags(const std::vector<std::string>& args);

// "5s", "500ms", "1m", "1.5s": a positive duration, at millisecond precision.
std::expected<std::chrono::milliseconds, std::string> ParseDuration(const std::string& text);

}  // namespace kestu::exporter
