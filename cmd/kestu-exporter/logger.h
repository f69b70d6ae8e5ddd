#pragma once

// The exporter's log: one line per event on standard error, as logfmt or JSON, at or above a
// chosen level. Fields are keys and texts; every text is escaped, so a hostile value cannot
// break a line or reach a terminal raw. Never log a secret, a password, a request's
// Authorization header or a process's command line.

#include <cstdio>
#include <expected>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

namespace kestu::exporter {

enum class LogLevel { Debug, Info, Warn, Error };
enum class LogFormat { Logfmt, Json };

// "debug", "info", "warn", "error"; "logfmt", "json".
std::expected<LogLevel, std::string> ParseLogLevel(std::string_view name);
std::expected<LogFormat, std::string> ParseLogFormat(std::string_view name);

struct LogField {
  std::string_view key;  // a plain word, such as "source" or "err"
  std::string value;
};

class Logger {
 public:
  // Where finished lines go (each one with its newline); standard error by default.
  using Sink = std::function<void(const std::string& line)>;
  // The time stamp of a line; the wall clock in UTC by default.
  using Clock = std::function<std::string()>;

  explicit Logger(LogLevel level = LogLevel::Info, LogFormat format = LogFormat::Logfmt,
                  Sink sink = nullptr, Clock clock = nullptr);

  // Writes one line when `level` is at or above the logger's. Safe from several threads.
  void Log(LogLevel level, std::string_view message, std::initializer_list<LogField> fields = {});
  void Debug(std::string_view message, std::initializer_list<LogField> fields = {}) {
    Log(LogLevel::Debug, message, fields);
  }
  void Info(std::string_view message, std::initializer_list<LogField> fields = {}) {
    Log(LogLevel::Info, message, fields);
  }
  void Warn(std::string_view message, std::initializer_list<LogField> fields = {}) {
    Log(LogLevel::Warn, message, fields);
  }
  void Error(std::string_view message, std::initializer_list<LogField> fields = {}) {
    Log(LogLevel::Error, message, fields);
  }
  bool Enabled(LogLevel level) const { return level >= level_; }

 private:
  std::string Format(LogLevel level, std::string_view message,
                     std::initializer_list<LogField> fields) const;

  LogLevel level_;
  LogFormat format_;
  Sink sink_;
  Clock clock_;
  std::mutex mutex_;  // one line at a time
};

}  // namespace kestu::exporter
