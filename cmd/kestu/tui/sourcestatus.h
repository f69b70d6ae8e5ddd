#pragma once

// What the screen says about runs of the device tool that failed or are late: one short text
// in the top line beside the key hint, and the process table's line when the listing failed.
// Neither adds a row to the frame.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/kestu/backend/refresh.h"
#include "gpu/runs.h"

namespace kestu::tui {

// A run that failed on its last try, or that is still under way past its tick.
struct SourceNote {
  std::string run;  // "hy-smi --showpids"
  std::string why;  // "timed out after 10s", "no answer yet"
  std::chrono::system_clock::time_point since;
  bool operator==(const SourceNote&) const = default;
};

// The failures of the refreshes so far: a run that fails again for the same reason keeps the
// time it first failed; one that succeeds is dropped.
class SourceWatch {
 public:
  void Refreshed(const std::vector<backend::RunProblem>& problems,
                 std::chrono::system_clock::time_point t);
  // The failures, then the runs of `late` (still under way, seen at wall time `now`) that
  // have run for a second or more.
  std::vector<SourceNote> Notes(const std::vector<gpu::RunTracker::Run>& late,
                                std::chrono::system_clock::time_point now) const;

 private:
  std::map<std::string, SourceNote> failed_;
};

// The top line's text for `notes` on a screen `width` columns wide ("" without notes): the
// first note as "run: why, 00:14:09", and how many more there are, cut to what the line leaves
// beside the clock and the hint. Texts from the tool are cleaned.
std::string SourceStatusText(const std::vector<SourceNote>& notes, int64_t width);

// The process table's line in place of its rows when the listing failed, without the frame.
std::string ProcessListUnavailable(std::string_view why);

}  // namespace kestu::tui
