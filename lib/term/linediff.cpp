#include "lib/term/linediff.h"

namespace kestu::term {
namespace {

// The number of cells of `cells` up to its last one that is not blank, and their width.
struct Extent {
  size_t cells = 0;
  int columns = 0;
};

Extent Shown(const CellLine& line) {
  Extent e;
  int col = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    col += line.Width(i);
    if (!line.IsBlank(i)) e = {i + 1, col};
  }
  return e;
}

constexpr size_t kNoCell = static_cast<size_t>(-1);

// The previous line's cells by the column they start in (kNoCell inside a wide character).
std::vector<size_t> ByStartColumn(const CellLine& line, const Extent& shown) {
  std::vector<size_t> at(static_cast<size_t>(shown.columns), kNoCell);
  int col = 0;
  for (size_t i = 0; i < shown.cells; ++i) {
    at[static_cast<size_t>(col)] = i;
    col += line.Width(i);
  }
  return at;
}

struct Span {
  size_t first, last;  // cells [first, last)
  int column;          // where the first starts
};

std::vector<Span> ChangedSpans(const CellLine& previous, const CellLine& next,
                               const Extent& prev_shown, const Extent& next_shown) {
  const std::vector<size_t> before = ByStartColumn(previous, prev_shown);
  std::vector<Span> spans;
  int col = 0;
  for (size_t i = 0; i < next_shown.cells; col += next.Width(i), ++i) {
    // Past the end of the previous line the screen is blank.
    const size_t was = col < prev_shown.columns ? before[static_cast<size_t>(col)] : kNoCell;
    const bool same = col < prev_shown.columns ? was != kNoCell && SameCell(previous, was, next, i)
                                               : next.IsBlank(i);
    if (same) continue;
    if (!spans.empty() && spans.back().last == i) {
      spans.back().last = i + 1;
    } else {
      spans.push_back({i, i + 1, col});
    }
  }
  return spans;
}

// Writes cells [first, last) from the pen `pen`, leaving it as the last one's.
void WriteCells(std::string& out, const CellLine& line, size_t first, size_t last, Pen& pen) {
  for (size_t i = first; i < last; ++i) {
    if (pen != line.PenOf(i)) {
      out += PenChange(pen, line.PenOf(i));
      pen = line.PenOf(i);
    }
    out += line.Text(i);
  }
}

std::string MoveRight(int columns) {
  std::string out = "\x1b[";
  if (columns != 1) out += std::to_string(columns);
  out += 'C';
  return out;
}

}  // namespace

std::string MoveTo(int row, int column) {
  std::string out = "\x1b[";
  out += std::to_string(row + 1);
  if (column > 0) {
    out += ';';
    out += std::to_string(column + 1);
  }
  out += 'H';
  return out;
}

std::string DiffLine(const CellLine& previous, const CellLine& next, int row, Pen& pen) {
  const Extent prev_shown = Shown(previous), next_shown = Shown(next);
  std::string out;
  int cursor = -1;  // column of the cursor in this row, -1 before the first move
  size_t written = 0;
  for (const Span& span : ChangedSpans(previous, next, prev_shown, next_shown)) {
    if (cursor < 0) {
      out += MoveTo(row, span.column);
    } else {
      // Rewrite the unchanged cells in between when that is shorter than moving over them.
      std::string bridge;
      Pen bridge_pen = pen;
      WriteCells(bridge, next, written, span.first, bridge_pen);
      const Pen& first = next.PenOf(span.first);
      const size_t bridge_cost = bridge.size() + PenChange(bridge_pen, first).size();
      const std::string jump = MoveRight(span.column - cursor);
      if (bridge_cost <= jump.size() + PenChange(pen, first).size()) {
        out += bridge;
        pen = bridge_pen;
      } else {
        out += jump;
      }
    }
    WriteCells(out, next, span.first, span.last, pen);
    written = span.last;
    cursor = span.column;
    for (size_t i = span.first; i < span.last; ++i) cursor += next.Width(i);
  }
  if (next_shown.columns < prev_shown.columns) {
    if (cursor < 0) {
      out += MoveTo(row, next_shown.columns);
    } else if (cursor < next_shown.columns) {
      out += MoveRight(next_shown.columns - cursor);
    }
    // An erase fills with the pen's background.
    out += PenChange(pen, Pen{});
    pen = Pen{};
    out += "\x1b[K";
  }
  return out;
}

}  // namespace kestu::term
