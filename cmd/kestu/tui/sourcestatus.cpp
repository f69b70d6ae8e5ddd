#include "cmd/kestu/tui/sourcestatus.h"

#include <ctime>

#include "cmd/kestu/tui/theme.h"
#include "lib/style/style.h"
#include "lib/text/sanitize.h"

namespace kestu::tui {
namespace {

using Wall = std::chrono::system_clock;

// The top line holds the clock (19 columns), two spaces, the hint (32) and two spaces before
// the status.
constexpr int64_t kTopLineTaken = 19 + 2 + 32 + 2;
// A run under way this long has missed its tick's frame.
constexpr auto kLate = std::chrono::seconds(1);

std::string ClockOf(Wall::time_point t) {
  const std::time_t secs = Wall::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

}  // namespace

void SourceWatch::Refreshed(const std::vector<backend::RunProblem>& problems, Wall::time_point t) {
  std::map<std::string, SourceNote> now;
  for (const auto& p : problems) {
    auto kept = failed_.find(p.run);
    const bool same = kept != failed_.end() && kept->second.why == p.why;
    now[p.run] = SourceNote{p.run, p.why, same ? kept->second.since : t};
  }
  failed_ = std::move(now);
}

std::vector<SourceNote> SourceWatch::Notes(const std::vector<gpu::RunTracker::Run>& late,
                                           Wall::time_point now) const {
  std::vector<SourceNote> notes;
  notes.reserve(failed_.size() + late.size());
  for (const auto& [run, note] : failed_) notes.push_back(note);
  const auto steadyNow = std::chrono::steady_clock::now();
  for (const auto& run : late) {
    const auto running = steadyNow - run.since;
    // A run that failed last time and hangs again is told by its failure.
    if (running < kLate || failed_.contains(run.command)) continue;
    const auto started = now - std::chrono::duration_cast<Wall::duration>(running);
    notes.push_back(SourceNote{run.command, "no answer yet", started});
  }
  return notes;
}

std::string SourceStatusText(const std::vector<SourceNote>& notes, int64_t width) {
  const int64_t room = width - kTopLineTaken;
  if (notes.empty() || room <= 0) return "";
  const SourceNote& first = notes.front();
  const std::string head = text::Sanitize(first.run) + ": ";
  std::string tail = ", " + ClockOf(first.since);
  if (notes.size() > 1) tail += " (+" + std::to_string(notes.size() - 1) + " more)";
  // A long reason is cut, so that the run and the time it failed at stay in view.
  std::string why = text::Sanitize(first.why);
  const int64_t whyRoom = room - style::Width(head) - style::Width(tail);
  std::string line;
  if (whyRoom >= 8) {
    if (style::Width(why) > whyRoom)
      why = style::Truncate(why, static_cast<int>(whyRoom) - 1) + "…";
    line = head + why + tail;
  } else {
    line = head + why + tail;
    if (style::Width(line) > room) line = style::Truncate(line, static_cast<int>(room) - 1) + "…";
  }
  return style::Style().Foreground(theme::kWarn).Render(line);
}

std::string ProcessListUnavailable(std::string_view why) {
  return "process list unavailable: " + text::Sanitize(why);
}

}  // namespace kestu::tui
