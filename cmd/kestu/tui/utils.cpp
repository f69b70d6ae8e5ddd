/*
 * Builds the shared styles and texts once, hands out references to them, and fits or overlays
 * texts by display column. Init() has to run before the getters that go through Shared(), which
 * ends the process otherwise; myBorder() and the layout helpers work without it. For an overlay,
 * StackPosition turns an anchor into an offset, Stack pairs the rows that overlap and StackLine
 * merges each pair.
 */
#include "cmd/kestu/tui/utils.h"

#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "cmd/kestu/tui/theme.h"
#include "lib/text/space.h"
#include "lib/text/split.h"

namespace kestu::tui {
namespace {

// The values Init() builds, in the order it builds them.
struct SharedValues {
  // The star also accepts an empty run, so a name that starts with a space or bracket still
  // matches, with an empty text. Quiet stops RE2 from logging a bad pattern itself; BuildShared
  // reports it.
  re2::RE2 reDCUName{"(?i)^[A-Z0-9-_]*", RE2::Quiet};
  style::Style keyStyle;
  std::string keyH, keyQ;
  std::string space;
  style::Style headerBorderStyle;
  style::Style axisStyle;
};

// Written once by Init(), before any task exists; only read afterwards.
const SharedValues* shared = nullptr;

const SharedValues& Shared() {
  if (shared == nullptr) {
    std::fputs("kestu: the tui package was used before its Init()\n", stderr);
    std::abort();
  }
  return *shared;
}

std::unique_ptr<SharedValues> BuildShared() {
  auto v = std::make_unique<SharedValues>();
  if (!v->reDCUName.ok()) {
    std::fprintf(stderr, "kestu: bad device name pattern: %s\n", v->reDCUName.error().c_str());
    std::abort();
  }
  v->keyStyle = style::Style().Foreground(theme::kKey).Italic();
  v->keyH = v->keyStyle.Render("h");
  v->keyQ = v->keyStyle.Render("q");
  v->space = std::string(28, ' ');
  v->headerBorderStyle = style::Style().SetBorder(myBorder(), true, true, false, true);
  v->axisStyle = style::Style().Inline().Foreground(theme::kAxis);
  return v;
}

// Column counts beyond any screen are cut down so that they fit the styling library's int.
int Columns(int64_t n) {
  constexpr int64_t kLimit = 1 << 30;
  return static_cast<int>(n < -kLimit ? -kLimit : (n > kLimit ? kLimit : n));
}

}  // namespace

void Init() {
  if (shared != nullptr) return;
  // The values are not deleted afterwards, so references returned by the getters stay valid until
  // the process ends.
  shared = BuildShared().release();
}

const re2::RE2& ReDCUName() { return Shared().reDCUName; }
const style::Style& KeyStyle() { return Shared().keyStyle; }
const std::string& KeyH() { return Shared().keyH; }
const std::string& KeyQ() { return Shared().keyQ; }
const std::string& Space() { return Shared().space; }
const style::Style& HeaderBorderStyle() { return Shared().headerBorderStyle; }
const style::Style& axisFStyle() { return Shared().axisStyle; }

const style::Border& myBorder() {
  // Built on first use, independent of Init(): BuildShared needs it for the header style while
  // shared is still null.
  static const style::Border border{"═", "═", "│", "│", "╒", "╕", "╘",
                                    "╛", "├", "┤", "┼", "┬", "┴"};
  return border;
}

std::string FormatStr(std::string_view str, int64_t length, style::Position hPos) {
  const bool left = hPos == style::Left, right = hPos == style::Right;
  const int64_t realLen = style::Width(str);
  if (realLen < length && (left || right)) {
    const std::string pad(static_cast<size_t>(length - realLen), ' ');
    return left ? std::string(str) + pad : pad + std::string(str);
  }
  // A double-width character that would straddle the cut is left out, so the result can be a
  // column short: two of them cut to 3 columns leave one, 2 columns wide.
  if (realLen > length && left) return style::Truncate(str, Columns(length));
  if (realLen > length && right) return style::DropLeft(str, Columns(realLen - length));
  return std::string(str);
}

std::string StackLine(std::string_view up, std::string_view down, int64_t x) {
  const int64_t lup = style::Width(up), ldown = style::Width(down);
  if (x >= 0) {
    if (x >= ldown) return std::string(down);
    std::string out = style::Truncate(down, Columns(x));
    // The upper line reaches or passes the end of the lower one and is cut there: "XY" at column 5
    // of "abcdef" keeps 6 - 5 = 1 column, giving "abcdeX".
    if (x + lup >= ldown) return out + style::Truncate(up, Columns(ldown - x));
    return out + std::string(up) + style::DropLeft(down, Columns(x + lup));
  }
  if (-x >= lup) return std::string(down);
  const std::string rest = style::DropLeft(up, Columns(-x));
  // The upper line has lost its first -x columns and ends at column x + lup: "XY" at -1 leaves
  // "Y", and "abcdef" goes on from column 1, giving "Ybcdef".
  if (style::Width(rest) < ldown) return rest + style::DropLeft(down, Columns(x + lup));
  return style::Truncate(rest, Columns(ldown));
}

std::string Stack(std::string_view up, std::string_view down, int64_t x, int64_t y) {
  const int64_t downHeight = style::Height(down);
  const std::vector<std::string_view> downLines = text::Split(text::TrimChar(down, '\n'), '\n');
  const std::vector<std::string_view> upLines = text::Split(text::TrimChar(up, '\n'), '\n');
  const int64_t upCount = static_cast<int64_t>(upLines.size());
  std::vector<std::string> out;
  // The upper block lies wholly below or above the lower one. At exactly y = -upCount the loop
  // runs instead, finds no matching row and copies the lower lines.
  if (y >= downHeight || (y < 0 && upCount < -y)) {
    out.assign(downLines.begin(), downLines.end());
  } else {
    out.resize(static_cast<size_t>(downHeight));
    for (size_t k = 0; k < downLines.size(); ++k) {
      // j is the upper row that falls on lower row k: with y = -1, row 0 gets upper row 1, and
      // upper row 0 is cut off.
      const int64_t j = static_cast<int64_t>(k) - y;
      out[k] = j >= 0 && j < upCount ? StackLine(upLines[static_cast<size_t>(j)], downLines[k], x)
                                     : std::string(downLines[k]);
    }
  }
  std::string result = style::JoinLines(out);
  if (!down.empty() && down.back() == '\n') result += '\n';
  return result;
}

std::string StackPosition(std::string_view up, std::string_view down, style::Position vPos,
                          style::Position hPos) {
  const int64_t dx = style::Width(down) - style::Width(up);
  const int64_t dy = style::Height(down) - style::Height(up);
  int64_t x = 0, y = 0;
  if (hPos == style::Center) {
    // The division rounds towards zero: 3 spare columns put the block at column 1, and a block one
    // column too wide gets -1 / 2 = 0, so it keeps its start and loses its end.
    x = dx / 2;
  } else if (hPos == style::Right) {
    x = dx;
  } else if (hPos != style::Left) {
    return "";
  }
  if (vPos == style::Center) {
    y = dy / 2;
  } else if (vPos == style::Bottom) {
    y = dy;
  } else if (vPos != style::Top) {
    return "";
  }
  return Stack(up, down, x, y);
}

}  // namespace kestu::tui
