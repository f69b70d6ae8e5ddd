#pragma once

// A slow source run on a thread of its own: at its interval, and again at once when a
// collection finds its last run failed. Collections take the last result and never wait for a
// run, except for the very first one when the source asks for that.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "cmd/kestu-exporter/source.h"
#include "cmd/kestu-exporter/source_log.h"

namespace kestu::exporter {

// Runs `source` at once and then on its schedule, each run bounded by `timeout`; tells `log`
// (when given) how each run went.
class BackgroundSource {
 public:
  BackgroundSource(Source& source, std::chrono::milliseconds timeout, SourceLog* log = nullptr);
  // Cancels a run in progress and waits for it to end.
  ~BackgroundSource();
  BackgroundSource(const BackgroundSource&) = delete;
  BackgroundSource& operator=(const BackgroundSource&) = delete;

  // The part of the last run that ended; before the first has ended, nothing, or (when the
  // source awaits its first run) what the first gives by `deadline`. A failed last run is run
  // again at once, in the background.
  std::optional<Part> Latest(Clock::time_point deadline);

 private:
  void loop(const std::stop_token& stop);

  Source& source_;
  std::chrono::milliseconds timeout_;
  SourceLog* log_;
  std::mutex mu_;
  std::condition_variable ended_;       // a run ended
  std::condition_variable_any wanted_;  // a run is due before its time
  std::optional<Part> last_;
  bool retry_ = false;
  std::jthread thread_;  // last: it starts once the members above exist
};

}  // namespace kestu::exporter
