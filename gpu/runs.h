#pragma once

// The tool's runs under way, for a caller that shows what it waits for.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kestu::gpu {

class RunTracker {
 public:
  struct Run {
    std::string command;  // "hy-smi --showpids"
    std::chrono::steady_clock::time_point since;
    bool operator==(const Run&) const = default;
  };

  // The runs under way, the longest running first. Safe from any thread.
  std::vector<Run> Running() const;

  // A run's registration, from its start to the end of its scope.
  class Scope {
   public:
    Scope(RunTracker* tracker, std::string command);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    RunTracker* tracker_;
    uint64_t id_ = 0;
  };

 private:
  mutable std::mutex mu_;
  uint64_t next_ = 0;
  std::map<uint64_t, Run> runs_;  // by the order they started in
};

}  // namespace kestu::gpu
