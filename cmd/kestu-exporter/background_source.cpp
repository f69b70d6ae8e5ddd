/*
 * Keeps one source's newest result at hand: a thread of its own runs the source and stores the
 * part, which callers read under the same mutex.
 */
#include "cmd/kestu-exporter/background_source.h"

namespace kestu::exporter {
BackgroundSource::BackgroundSource(Source& source, std::chrono::milliseconds timeout,
                                   SourceLog* log)
    : source_(source),
      timeout_(timeout),
      log_(log),
      thread_([this](const std::stop_token& stop) { loop(stop); }) {}

BackgroundSource::~BackgroundSource() {
  // Stop comes first: after a cancel alone, the loop could start another run that nothing cancels,
  // and the join would wait for it.
  thread_.request_stop();
  source_.Cancel();
  thread_.join();
}

void BackgroundSource::loop(const std::stop_token& stop) {
  while (!stop.stop_requested()) {
    auto started = Clock::now();
    Part part = RunSource(source_, started + timeout_, timeout_);
    if (log_ != nullptr) log_->Report(source_.Name(), part.outcome.success, part.error);
    std::unique_lock lock(mu_);
    last_ = std::move(part);
    retry_ = false;
    ended_.notify_all();
    // The interval counts from the run's start: at 60 s, a 5 s run leaves 55 s to wait.
    wanted_.wait_until(lock, stop, started + source_.When().every, [this] { return retry_; });
  }
}

std::optional<Part> BackgroundSource::Latest(Clock::time_point deadline) {
  std::unique_lock lock(mu_);
  if (!last_ && source_.When().awaitFirst)
    ended_.wait_until(lock, deadline, [this] { return last_.has_value(); });
  if (last_ && !last_->outcome.success && !retry_) {
    retry_ = true;
    wanted_.notify_all();
  }
  return last_;
}

}  // namespace kestu::exporter
