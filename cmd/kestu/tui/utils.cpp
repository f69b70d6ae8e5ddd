/*
 * Builds one set of styles and texts at start-up, hands out references to it, and offers helpers
 * that pad, cut and overlay text. Init() has to run before the accessors are used: they go through
 * Shared(), which ends the program otherwise. myBorder() and the layout helpers take nothing from
 * that set. Widths are measured by the style library in display columns, not in bytes.
 */
#include "cmd/kestu/tui/utils.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "cmd/kestu/tui/theme.h"
#include "lib/style/overlay.h"
#include "lib/text/space.h"
#include "lib/text/split.h"

namespace kestu::tui {
namespace {

// The values Init() builds, in the order it builds them.
struct SharedValues {
  // The star accepts an empty run, so a partial match succeeds even on a text that starts with
  // another character. Quiet keeps RE2 from logging a compile error, which BuildShared() reports
  // itself.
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
  // RE2 does not throw on a bad pattern; without this check its matches would merely fail later.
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
  // The limit fits an int: 5,000,000,000 becomes 1,073,741,824, where a bare cast would wrap to
  // 705,032,704.
  constexpr int64_t kLimit = 1 << 30;
  return static_cast<int>(n < -kLimit ? -kLimit : (n > kLimit ? kLimit : n));
}

}  // namespace

void Init() {
  if (shared != nullptr) return;
  // The object is not freed, so references handed out stay valid until the process ends.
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
  static const style::Border border{"═", "═", "│", "│", "╒", "╕", "╘",
                                    "╛", "├", "┤", "┼", "┬", "┴"};
  return border;
}

// Width 5 with up {0, 4} and down {0, 2, 4} gives "╞═╤═╡". Columns outside the rule are ignored,
// and a width of zero or less gives an empty string.
std::string JoinRule(int64_t width, std::initializer_list<int64_t> up,
                     std::initializer_list<int64_t> down) {
  auto in = [](std::initializer_list<int64_t> cols, int64_t c) {
    return std::find(cols.begin(), cols.end(), c) != cols.end();
  };
  std::string rule;
  for (int64_t c = 0; c < width; ++c) {
    const bool above = in(up, c), below = in(down, c);
    const bool first = c == 0, last = c == width - 1;
    if (above && below) {
      rule += first ? "╞" : last ? "╡" : "╪";
    } else if (above) {
      rule += first ? "╘" : last ? "╛" : "╧";
    } else if (below) {
      rule += first ? "╒" : last ? "╕" : "╤";
    } else {
      rule += "═";
    }
  }
  return rule;
}

std::string FitText(std::string_view str, int64_t length) {
  // A negative length would become a huge count in the size_t cast below.
  if (length <= 0) return "";
  std::string fitted(str);
  // Cutting "abcdef" to 4 columns keeps 3 and adds the mark: "abc…".
  if (style::Width(str) > length) fitted = style::Truncate(str, Columns(length - 1)) + "…";
  // A wide character at the cut leaves a column, which a space fills.
  return fitted + std::string(static_cast<size_t>(length - style::Width(fitted)), ' ');
}

// Unlike FitText(), a cut leaves no mark: at 4 columns "abcdef" gives "abcd" on the left and,
// after dropping 6 − 4 = 2 columns, "cdef" on the right.
std::string FormatStr(std::string_view str, int64_t length, style::Position hPos) {
  const bool left = hPos == style::Left, right = hPos == style::Right;
  const int64_t realLen = style::Width(str);
  if (realLen < length && (left || right)) {
    const std::string pad(static_cast<size_t>(length - realLen), ' ');
    return left ? std::string(str) + pad : pad + std::string(str);
  }
  if (realLen > length && left) return style::Truncate(str, Columns(length));
  if (realLen > length && right) return style::DropLeft(str, Columns(realLen - length));
  return std::string(str);
}

std::string StackLine(std::string_view up, std::string_view down, int64_t x) {
  return style::StackLine(up, down, x);
}

std::string Stack(std::string_view up, std::string_view down, int64_t x, int64_t y) {
  return style::Stack(up, down, x, y);
}

std::string StackPosition(std::string_view up, std::string_view down, style::Position vPos,
                          style::Position hPos) {
  // A block of 4 by 1 centred on one of 10 by 5 lands at x 3, y 2. A larger `up` gives negative
  // offsets, and halves round towards zero.
  const int64_t dx = style::Width(down) - style::Width(up);
  const int64_t dy = style::Height(down) - style::Height(up);
  int64_t x = 0, y = 0;
  if (hPos == style::Center) {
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
