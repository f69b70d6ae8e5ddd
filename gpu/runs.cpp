/*
 * Keeps a mutex-guarded map that a Scope enters on construction and leaves on destruction, while
 * Running() copies it out under the same lock.
 */
#include "gpu/runs.h"

#include <utility>

namespace kestu::gpu {

std::vector<RunTracker::Run> RunTracker::Running() const {
  std::lock_guard lock(mu_);
  std::vector<Run> out;
  out.reserve(runs_.size());
  for (const auto& [id, run] : runs_) out.push_back(run);
  return out;
}

RunTracker::Scope::Scope(RunTracker* tracker, std::string command) : tracker_(tracker) {
  if (tracker_ == nullptr) return;
  std::lock_guard lock(tracker_->mu_);
  // Id and start time are taken under one lock, so ascending ids also mean longest running first.
  id_ = tracker_->next_++;
  tracker_->runs_.emplace(id_, Run{std::move(command), std::chrono::steady_clock::now()});
}

RunTracker::Scope::~Scope() {
  if (tracker_ == nullptr) return;
  // The tracker has to outlive its scopes, as this uses its mutex and map.
  std::lock_guard lock(tracker_->mu_);
  tracker_->runs_.erase(id_);
}

}  // namespace kestu::gpu
