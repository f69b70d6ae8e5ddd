#include "lib/term/frame.h"

#include <algorithm>

#include "lib/style/style.h"
#include "lib/term/cells.h"
#include "lib/term/linediff.h"

namespace term {

std::vector<std::string> FrameLines(std::string_view view, int width, int height) {
  std::vector<std::string> lines;
  if (view.ends_with('\n')) view.remove_suffix(1);
  size_t start = 0;
  while (height <= 0 || lines.size() < static_cast<size_t>(height)) {
    size_t end = view.find('\n', start);
    std::string_view line = view.substr(start, end == std::string_view::npos ? end : end - start);
    lines.push_back(width > 0 ? style::Truncate(line, width) : std::string(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string DiffFrame(const std::vector<std::string>& previous,
                      const std::vector<std::string>& next) {
  std::string out;
  Pen pen;
  const std::vector<Cell> none;
  for (size_t row = 0; row < std::max(previous.size(), next.size()); ++row) {
    const bool shown = row < previous.size();
    if (shown && row < next.size() && previous[row] == next[row]) continue;
    const std::vector<Cell> before = shown ? ParseCells(previous[row]) : none;
    const std::vector<Cell> after = row < next.size() ? ParseCells(next[row]) : none;
    out += DiffLine(before, after, static_cast<int>(row), pen);
  }
  out += PenChange(pen, Pen{});
  return out;
}

}  // namespace term
