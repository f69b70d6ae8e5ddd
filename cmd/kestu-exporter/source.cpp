/*
 * Turns whatever a source throws into a failed part with the error text and the time spent, so the
 * caller handles one kind of result.
 */
#include "cmd/kestu-exporter/source.h"

#include <exception>

namespace kestu::exporter {

Part RunSource(Source& source, Clock::time_point deadline) {
  auto start = Clock::now();
  Part failed;
  try {
    return source.Collect(deadline);
  } catch (const std::exception& e) {
    failed.error = e.what();
  } catch (...) {
    failed.error = "unknown exception";
  }
  failed.outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return failed;
}

}  // namespace kestu::exporter
