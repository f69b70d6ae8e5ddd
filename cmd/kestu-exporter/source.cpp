/*
 * Runs a source once and turns an exception into a failed part, so the caller gets a Part either
 * way.
 */
#include "cmd/kestu-exporter/source.h"

#include <exception>
#include <string>

namespace kestu::exporter {

namespace {

// 2000ms gives 2s, while 1500ms stays 1500ms.
std::string durationText(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + "s";
  return std::to_string(d.count()) + "ms";
}

}  // namespace

Part RunSource(Source& source, Clock::time_point deadline,
               std::optional<std::chrono::milliseconds> timeout) {
  auto start = Clock::now();
  Part failed;
  try {
    Part part = source.Collect(deadline);
    // The deadline must really have passed; a run that hit a shorter limit of its own keeps its
    // text.
    if (timeout && !part.outcome.success && part.error.starts_with("timed out after ") &&
        Clock::now() >= deadline)
      part.error = "timed out after " + durationText(*timeout) + " (--collect.timeout)";
    return part;
  } catch (const std::exception& e) {
    failed.error = e.what();
  } catch (...) {
    failed.error = "unknown exception";
  }
  // Reached only after a throw; a returned part carries its own duration.
  failed.outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return failed;
}

}  // namespace kestu::exporter
