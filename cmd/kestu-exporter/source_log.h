#pragma once

// One log line each time a source changes state: when it first reports, when it starts
// failing (with the error as text) and when it succeeds again. A source that stays as it was
// logs nothing, however often it runs.

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "cmd/kestu-exporter/logger.h"

namespace kestu::exporter {

class SourceLog {
 public:
  explicit SourceLog(Logger& logger) : logger_(logger) {}

  // The outcome of one run of `source`; `error` says what failed, without secrets or command
  // lines (it is ignored on success). Safe from several threads.
  void Report(std::string_view source, bool success, std::string_view error = {});

  // A fact about how `source` runs that is no failure (what an older library makes it do
  // without): logged the first time it is told, never again.
  void Note(std::string_view source, std::string_view text);

 private:
  Logger& logger_;
  std::mutex mutex_;
  std::map<std::string, std::optional<std::string>, std::less<>> last_;  // error, or none: up
  std::set<std::pair<std::string, std::string>, std::less<>> noted_;
};

}  // namespace kestu::exporter
