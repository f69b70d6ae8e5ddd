/*
 * Keeps each source's last outcome and the notes already told, to log changes only; the mutex
 * covers that bookkeeping, and the log line is written after it is released.
 */
#include "cmd/kestu-exporter/source_log.h"

namespace kestu::exporter {

void SourceLog::Report(std::string_view source, bool success, std::string_view error) {
  std::optional<std::string> now;
  if (!success) now = error.empty() ? "failed" : std::string(error);
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    auto it = last_.find(source);
    first = it == last_.end();
    // Only up or down is compared: a source that keeps failing with a different error logs
    // nothing, and the first error stays stored.
    if (!first && it->second.has_value() == now.has_value()) return;
    last_[std::string(source)] = now;
  }
  if (now)
    logger_.Warn("source failed", {{"source", std::string(source)}, {"err", *now}});
  else if (first)
    logger_.Debug("source up", {{"source", std::string(source)}});
  else
    logger_.Info("source recovered", {{"source", std::string(source)}});
}

void SourceLog::Note(std::string_view source, std::string_view text) {
  {
    std::lock_guard lock(mutex_);
    if (!noted_.emplace(std::string(source), std::string(text)).second) return;
  }
  logger_.Warn("source degraded", {{"source", std::string(source)}, {"note", std::string(text)}});
}

}  // namespace kestu::exporter
