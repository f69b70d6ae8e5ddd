#include "cmd/kestu-exporter/source.h"

namespace kestu::exporter {

Part RunSource(Source& source, Clock::time_point deadline) {
  auto start = Clock::now();
  try {
    return source.Collect(deadline);
  } catch (...) {
    Part failed;
    failed.outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return failed;
  }
}

}  // namespace kestu::exporter
