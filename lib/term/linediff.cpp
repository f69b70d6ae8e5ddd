#include "lib/term/linediff.h"

namespace term {
namespace {

// The number of cells of `cells` up to its last one that is not blank, and their width.
struct Extent {
  size_t cells = 0;
  int columns = 0;
};

Extent Shown(const std::vector<Cell>& cells) {
  Extent e;
  int col = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    col += cells[i].width;
    if (!cells[i].IsBlank()) e = {i + 1, col};
  }
  return e;
}

// The previous line's cells by the column they start in (null inside a wide character).
std::vector<const Cell*> ByStartColumn(const std::vector<Cell>& cells, const Extent& shown) {
  std::vector<const Cell*> at(static_cast<size_t>(shown.columns), nullptr);
  int col = 0;
  for (size_t i = 0; i < shown.cells; ++i) {
    at[static_cast<size_t>(col)] = &cells[i];
    col += cells[i].width;
  }
  return at;
}

struct Span {
  size_t first, last;  // cells [first, last)
  int column;          // where the first starts
};

std::vector<Span> ChangedSpans(const std::vector<Cell>& previous, const std::vector<Cell>& next,
                               const Extent& prevShown, const Extent& nextShown) {
  const std::vector<const Cell*> before = ByStartColumn(previous, prevShown);
  std::vector<Span> spans;
  int col = 0;
  for (size_t i = 0; i < nextShown.cells; col += next[i].width, ++i) {
    // Past the end of the previous line the screen is blank.
    const bool same = col < prevShown.columns
                          ? before[static_cast<size_t>(col)] != nullptr &&
                                *before[static_cast<size_t>(col)] == next[i]
                          : next[i].IsBlank();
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
void WriteCells(std::string& out, const std::vector<Cell>& cells, size_t first, size_t last,
                Pen& pen) {
  for (size_t i = first; i < last; ++i) {
    out += PenChange(pen, cells[i].pen);
    pen = cells[i].pen;
    out += cells[i].text;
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

std::string DiffLine(const std::vector<Cell>& previous, const std::vector<Cell>& next, int row,
                     Pen& pen) {
  const Extent prevShown = Shown(previous), nextShown = Shown(next);
  std::string out;
  int cursor = -1;  // column of the cursor in this row, -1 before the first move
  size_t written = 0;
  for (const Span& span : ChangedSpans(previous, next, prevShown, nextShown)) {
    if (cursor < 0) {
      out += MoveTo(row, span.column);
    } else {
      // Rewrite the unchanged cells in between when that is shorter than moving over them.
      std::string bridge;
      Pen bridgePen = pen;
      WriteCells(bridge, next, written, span.first, bridgePen);
      const Pen& first = next[span.first].pen;
      const size_t bridgeCost = bridge.size() + PenChange(bridgePen, first).size();
      const std::string jump = MoveRight(span.column - cursor);
      if (bridgeCost <= jump.size() + PenChange(pen, first).size()) {
        out += bridge;
        pen = bridgePen;
      } else {
        out += jump;
      }
    }
    WriteCells(out, next, span.first, span.last, pen);
    written = span.last;
    cursor = span.column;
    for (size_t i = span.first; i < span.last; ++i) cursor += next[i].width;
  }
  if (nextShown.columns < prevShown.columns) {
    if (cursor < 0) {
      out += MoveTo(row, nextShown.columns);
    } else if (cursor < nextShown.columns) {
      out += MoveRight(nextShown.columns - cursor);
    }
    // An erase fills with the pen's background.
    out += PenChange(pen, Pen{});
    pen = Pen{};
    out += "\x1b[K";
  }
  return out;
}

}  // namespace term
