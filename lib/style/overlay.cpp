/*
 * Lays one block of text over another by display columns. OverScreen puts a blank margin around a
 * box, pads the screen to its full width and hands both to Stack, which pairs the rows and lets
 * StackLine splice each pair. TitledBox builds a frame that can serve as such a box.
 */
#include "lib/style/overlay.h"

#include <algorithm>

#include "lib/style/style.h"
#include "lib/text/space.h"
#include "lib/text/split.h"

namespace kestu::style {
namespace {

// Column counts beyond any screen are cut down so that they fit the styling library's int.
int Columns(int64_t n) {
  constexpr int64_t kLimit = 1 << 30;
  return static_cast<int>(n < -kLimit ? -kLimit : (n > kLimit ? kLimit : n));
}

// Pads every line of `text` with spaces to `width` columns, so a box laid over it is not cut
// at the end of a shorter line.
std::string PadLines(const std::string& text, int64_t width) {
  std::string out;
  size_t start = 0;
  // The `<=` lets a text that ends in a newline, or an empty one, still yield a last line of
  // spaces.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    out += line;
    const int missing = static_cast<int>(width) - Width(line);
    if (missing > 0) out.append(static_cast<size_t>(missing), ' ');
    if (end == text.size()) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

// The box inside a margin of one blank column on each side and one blank row above and below.
std::string Cleared(const std::string& box) {
  std::string out;
  int64_t inner = 0;
  size_t start = 0;
  while (start < box.size()) {
    size_t end = box.find('\n', start);
    if (end == std::string::npos) end = box.size();
    const std::string line = box.substr(start, end - start);
    inner = std::max<int64_t>(inner, Width(line));
    // Lines are not padded to `inner`, so the right margin is straight when the box has equally
    // wide lines.
    out += " " + line + " \n";
    start = end + 1;
  }
  const std::string blank(static_cast<size_t>(inner + 2), ' ');
  return blank + "\n" + out + blank;
}

}  // namespace

std::string StackLine(std::string_view up, std::string_view down, int64_t x) {
  const int64_t lup = Width(up), ldown = Width(down);
  if (x >= 0) {
    if (x >= ldown) return std::string(down);
    // Laying "XY" over "abcdef" at 2 gives "ab" + "XY" + "ef"; at 5 just "X" still fits, and the
    // result is "abcdeX".
    std::string out = Truncate(down, Columns(x));
    if (x + lup >= ldown) return out + Truncate(up, Columns(ldown - x));
    return out + std::string(up) + DropLeft(down, Columns(x + lup));
  }
  if (-x >= lup) return std::string(down);
  // A negative `x` hides the first columns of `up`: "XY" at -1 over "abcdef" leaves "Y" + "bcdef".
  const std::string rest = DropLeft(up, Columns(-x));
  if (Width(rest) < ldown) return rest + DropLeft(down, Columns(x + lup));
  return Truncate(rest, Columns(ldown));
}

std::string Stack(std::string_view up, std::string_view down, int64_t x, int64_t y) {
  const int64_t down_height = Height(down);
  const std::vector<std::string_view> down_lines = text::Split(text::TrimChar(down, '\n'), '\n');
  const std::vector<std::string_view> up_lines = text::Split(text::TrimChar(up, '\n'), '\n');
  const int64_t up_count = static_cast<int64_t>(up_lines.size());
  std::vector<std::string> out;
  // With `up` wholly below or above, the rows of `down` are copied as they are.
  if (y >= down_height || (y < 0 && up_count < -y)) {
    out.assign(down_lines.begin(), down_lines.end());
  } else {
    out.resize(static_cast<size_t>(down_height));
    for (size_t k = 0; k < down_lines.size(); ++k) {
      // `j` is the row of `up` that falls on row `k`: with y = 1, row 0 gives -1 and stays
      // untouched, and row 1 takes the first row of `up`.
      const int64_t j = static_cast<int64_t>(k) - y;
      out[k] = j >= 0 && j < up_count
                   ? StackLine(up_lines[static_cast<size_t>(j)], down_lines[k], x)
                   : std::string(down_lines[k]);
    }
  }
  std::string result = JoinLines(out);
  if (!down.empty() && down.back() == '\n') result += '\n';
  return result;
}

std::string TitledBox(std::string_view title, const std::vector<std::string>& lines) {
  int inner = 0;
  for (const auto& l : lines) inner = std::max(inner, Width(l));
  inner += 2;
  const std::string head = "╒═ " + std::string(title) + " ";
  std::string top = head;
  // For the title "help" the head is 8 columns wide, so 5 more bars bring it to 13 and the corner
  // to 14.
  for (int i = Width(head); i < inner + 1; ++i) top += "═";
  top += "╕";
  std::string text = top + "\n";
  for (const auto& l : lines) {
    text += "│ " + l + std::string(static_cast<size_t>(inner - 1 - Width(l)), ' ') + "│\n";
  }
  text += "╘";
  for (int i = 0; i < inner; ++i) text += "═";
  text += "╛";
  return text;
}

std::string OverScreen(const std::string& box, const std::string& screen, int64_t width) {
  const std::string cleared = Cleared(box);
  // At width 80 a cleared box of 16 columns starts at column 32. One wider than the screen starts
  // at 0 and loses its right end.
  const int64_t x = std::max<int64_t>(0, (width - Width(cleared)) / 2);
  // Row 1 takes the blank margin, so the frame itself begins on row 2, counting from 0.
  return Stack(cleared, PadLines(screen, width), x, 1);
}

}  // namespace kestu::style
