/*
 * Turns an event into one finished line and hands it to a sink. Log drops what is below the level,
 * Format adds the time, level, message and the caller's fields in that order through the appender
 * of the chosen format, and the mutex is held only while the sink runs. Clocks and formatting
 * therefore run unlocked and may overlap between threads.
 */
#include "cmd/kestu-exporter/logger.h"

#include <unistd.h>

#include <chrono>
#include <ctime>

#include "lib/text/sanitize.h"

namespace kestu::exporter {
namespace {

// Must stay in the order of LogLevel: LevelName indexes it by the enumerator, and ParseLogLevel
// casts the index back.
constexpr std::string_view kLevelNames[] = {"debug", "info", "warn", "error"};

std::string_view LevelName(LogLevel level) { return kLevelNames[static_cast<int>(level)]; }

// The characters both formats escape with a backslash; whatever else is not clean text then
// becomes "?".
std::string Escape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out.push_back(c);
    }
  }
  // Comes last, when a newline is already a backslash and an "n" and so is kept as an escape.
  return text::Sanitize(out);
}

// Has to catch every character that Escape would change, because AddLogfmt appends an unquoted
// value raw. "plain" stays bare, "a=b" and the empty text get quotes.
bool NeedsQuotes(std::string_view value) {
  if (value.empty()) return true;
  for (unsigned char c : value)
    if (c <= ' ' || c == '=' || c == '"' || c == '\\' || c >= 0x7f) return true;
  return false;
}

void AddLogfmt(std::string& line, std::string_view key, std::string_view value) {
  if (!line.empty()) line.push_back(' ');
  line += Escape(key);
  line.push_back('=');
  if (NeedsQuotes(value))
    line += "\"" + Escape(value) + "\"";
  else
    line += value;
}

void AddJson(std::string& line, std::string_view key, std::string_view value) {
  // Relies on the line starting with "{": at size 1 no field has been written yet, so no comma is
  // due.
  line += line.size() > 1 ? ",\"" : "\"";
  line += Escape(key) + "\":\"" + Escape(value) + "\"";
}

std::string UtcNow() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  std::tm utc{};
  // The reentrant form, since several threads can format at once and gmtime shares one static
  // buffer.
  gmtime_r(&seconds, &utc);
  char text[40];
  std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  // Continues at the terminator strftime wrote, after 19 characters for a four-digit year; 7 ms
  // becomes ".007Z".
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(millis.count()));
  return text;
}

void WriteToStderr(const std::string& line) {
  // One write per line, so that lines from several threads or processes never interleave.
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
    // An error gives up the rest of the line without a report; a short write goes on from `done`.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::expected<LogLevel, std::string> ParseLogLevel(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kLevelNames); ++i)
    if (kLevelNames[i] == name) return static_cast<LogLevel>(i);
  // Lists only the accepted names, so the caller has to add which setting was wrong.
  return std::unexpected("one of debug, info, warn, error");
}

std::expected<LogFormat, std::string> ParseLogFormat(std::string_view name) {
  if (name == "logfmt") return LogFormat::Logfmt;
  if (name == "json") return LogFormat::Json;
  return std::unexpected("logfmt or json");
}

Logger::Logger(LogLevel level, LogFormat format, Sink sink, Clock clock)
    : level_(level),
      format_(format),
      sink_(sink ? std::move(sink) : Sink(WriteToStderr)),
      clock_(clock ? std::move(clock) : Clock(UtcNow)) {}

std::string Logger::Format(LogLevel level, std::string_view message,
                           std::initializer_list<LogField> fields) const {
  auto add = format_ == LogFormat::Json ? AddJson : AddLogfmt;
  std::string line = format_ == LogFormat::Json ? "{" : "";
  add(line, "time", clock_());
  add(line, "level", LevelName(level));
  add(line, "msg", message);
  // Fields keep the caller's order, and repeated keys are not merged.
  for (const LogField& field : fields) add(line, field.key, field.value);
  if (format_ == LogFormat::Json) line.push_back('}');
  line.push_back('\n');
  return line;
}

void Logger::Log(LogLevel level, std::string_view message, std::initializer_list<LogField> fields) {
  if (!Enabled(level)) return;
  std::string line = Format(level, message, fields);
  // The mutex is not recursive, so a sink must not log to this same logger. Lines can reach the
  // sink in another order than their time stamps.
  std::lock_guard lock(mutex_);
  sink_(line);
}

}  // namespace kestu::exporter
