#include "lib/term/frame.h"

#include <algorithm>

#include "lib/style/style.h"

namespace term {
namespace {

constexpr std::string_view Reset = "\x1b[0m";
constexpr std::string_view EraseLine = "\x1b[K";

void MoveTo(std::string& out, size_t row) {
  out += "\x1b[";
  out += std::to_string(row + 1);
  out += ";1H";
}

}  // namespace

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
                      const std::vector<std::string>& next, int width) {
  std::string out;
  for (size_t row = 0; row < std::max(previous.size(), next.size()); ++row) {
    if (row >= next.size()) {
      MoveTo(out, row);
      out += EraseLine;
      continue;
    }
    if (row < previous.size() && previous[row] == next[row]) continue;
    MoveTo(out, row);
    out += next[row];
    out += Reset;
    // A line that fills the screen leaves the cursor on its last column, which an erase
    // would wipe.
    if (width <= 0 || style::Width(next[row]) < width) out += EraseLine;
  }
  return out;
}

}  // namespace term
