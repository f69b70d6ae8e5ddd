/*
 * Joins blocks of text side by side or one above the other, padding with spaces so that the result
 * is a rectangle. Both joins measure first, then let ShareBefore divide the missing rows or
 * columns around each piece. Widths are display columns, and the pieces are views into `blocks`,
 * which must stay unchanged until the result is built.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "lib/style/segment.h"
#include "lib/style/style.h"
#include "lib/text/repeat.h"
#include "lib/text/split.h"

namespace kestu::style {
namespace {

// Splits `extra` columns or rows into the share before and after, for a position 0..1.
int ShareBefore(int extra, Position pos) {
  if (pos <= 0) return 0;
  if (pos >= 1) return extra;
  // Rounds down, so an odd remainder goes after: 3 extra at position 0.5 gives 1 before and 2
  // after.
  return static_cast<int>(extra * pos);
}

}  // namespace

std::string JoinHorizontal(Position pos, const std::vector<std::string>& blocks) {
  if (blocks.empty()) return "";
  std::vector<std::vector<std::string_view>> split;
  std::vector<int> widths;
  size_t height = 0;
  for (const auto& b : blocks) {
    split.push_back(text::Split(b, '\n'));
    widths.push_back(Width(b));
    height = std::max(height, split.back().size());
  }
  std::vector<std::string> rows(height);
  for (size_t i = 0; i < split.size(); ++i) {
    const int extra = static_cast<int>(height - split[i].size());
    const size_t before = static_cast<size_t>(ShareBefore(extra, pos));
    for (size_t r = 0; r < height; ++r) {
      const bool inside = r >= before && r - before < split[i].size();
      // A row outside the block counts as an empty line and is filled to the block's full width,
      // which keeps the blocks to its right in their column.
      const std::string_view line = inside ? split[i][r - before] : std::string_view();
      rows[r] += line;
      rows[r] += text::Spaces(widths[i] - Width(line));
    }
  }
  return JoinLines(rows);
}

std::string JoinVertical(Position pos, const std::vector<std::string>& blocks) {
  if (blocks.empty()) return "";
  std::vector<std::string_view> lines;
  for (const auto& b : blocks) {
    // Lines of all blocks go into one list, so `pos` aligns each line by itself and does not move
    // a block as a whole.
    text::ForEachPiece(b, '\n', [&](std::string_view l) { lines.push_back(l); });
  }
  int widest = 0;
  for (const auto& l : lines) widest = std::max(widest, Width(l));
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int extra = widest - Width(lines[i]);
    const int before = ShareBefore(extra, pos);
    if (i > 0) out += '\n';
    out += text::Spaces(before);
    out += lines[i];
    out += text::Spaces(extra - before);
  }
  return out;
}

std::string JoinLines(const std::vector<std::string>& lines) { return text::Join(lines, '\n'); }

}  // namespace kestu::style
