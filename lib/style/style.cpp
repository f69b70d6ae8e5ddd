/*
 * Stores the settings of a chainable text style and turns text into a styled block. Render expands
 * tabs, wraps, colours, pads and measures the lines, then passes them with their common width to
 * Framed, which adds the border sides. The setters do no rendering, so their order does not matter
 * and a later call replaces the earlier value. LineSgr offers the colour sequence alone when the
 * style has no layout.
 */
#include "lib/style/style.h"

#include <algorithm>
#include <string>
#include <vector>

#include "lib/style/segment.h"
#include "lib/style/wrap.h"
#include "lib/text/repeat.h"
#include "lib/text/split.h"

namespace kestu::style {
namespace {

// A tab becomes four spaces wherever it stands, not a jump to the next tab stop: "ab\tc" takes
// seven columns.
std::string ExpandTabs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\t') {
      out += "    ";
    } else {
      out += c;
    }
  }
  return out;
}

// A named string, so that Render can bind one reference to either this or the left border without
// a copy.
const std::string kNoBorder;

// A line that ends inside an escape sequence would take in the reset, padding, border or
// newline put after it; the unfinished sequence shows nothing, so it goes.
void DropUnfinishedEscape(std::string& line) {
  // Cutting one sequence can leave the line ending in another unfinished one, such as a lone ESC
  // just before it, so the check repeats until it finds none.
  for (size_t at; (at = detail::UnfinishedEscape(line)) != std::string::npos;) line.resize(at);
}

}  // namespace

Style& Style::Foreground(std::string_view hex) {
  fg_ = Color::Hex(hex);
  return *this;
}

Style& Style::Italic(bool on) {
  italic_ = on;
  return *this;
}

Style& Style::Reverse(bool on) {
  reverse_ = on;
  return *this;
}

Style& Style::Inline(bool on) {
  inline_ = on;
  return *this;
}

Style& Style::Width(int columns) {
  width_ = std::max(0, columns);
  return *this;
}

Style& Style::Padding(int top, int right, int bottom, int left) {
  pad_top_ = std::max(0, top);
  pad_right_ = std::max(0, right);
  pad_bottom_ = std::max(0, bottom);
  pad_left_ = std::max(0, left);
  return *this;
}

Style& Style::SetBorder(const Border& border, bool top, bool right, bool bottom, bool left) {
  border_ = border;
  border_top_ = top;
  border_right_ = right;
  border_bottom_ = bottom;
  border_left_ = left;
  return *this;
}

// The flag tells a profile explicitly set to None from one never set, which falls back to
// DefaultProfile().
Style& Style::SetProfile(Profile profile) {
  profile_ = profile;
  profile_set_ = true;
  return *this;
}

std::string Style::SgrStart() const {
  const Profile profile = profile_set_ ? profile_ : DefaultProfile();
  // A terminal that shows no colour gets no attribute either: plain text only.
  if (profile == Profile::None) return "";
  // The parameters share one sequence, joined by semicolons: italic, reverse and #010203 in true
  // colour give ESC[3;7;38;2;1;2;3m.
  std::string params = italic_ ? "3" : "";
  if (reverse_) params += params.empty() ? "7" : ";7";
  const std::string fg = ForegroundParams(fg_, profile);
  if (!fg.empty()) params += params.empty() ? fg : ";" + fg;
  if (params.empty()) return "";
  return "\x1b[" + params + "m";
}

// On false `sgr` keeps its old value. On true it may be empty, when nothing would show.
bool Style::LineSgr(std::string& sgr) const {
  if (width_ > 0 || pad_top_ != 0 || pad_right_ != 0 || pad_bottom_ != 0 || pad_left_ != 0 ||
      border_top_ || border_right_ || border_bottom_ || border_left_) {
    return false;
  }
  sgr = SgrStart();
  return true;
}

std::string Style::Paint(std::string_view line, std::string_view sgr) {
  if (sgr.empty() || line.empty()) return std::string(line);
  std::string out;
  // The 4 is the length of the reset.
  out.reserve(sgr.size() + line.size() + 4);
  out.append(sgr).append(line).append("\x1b[0m");
  return out;
}

std::string Style::Render(std::string_view input) const {
  std::string text = ExpandTabs(input);
  const std::string sgr = SgrStart();
  // Inline output ignores width, padding and border, and newlines vanish without a space: "a\nb"
  // becomes "ab".
  if (inline_) {
    std::erase(text, '\n');
    DropUnfinishedEscape(text);
    return Paint(text, sgr);
  }
  std::vector<std::string> lines;
  // Can be zero or negative when the padding uses up the width; Wrap then takes it as 1. Width 3
  // with side paddings of 2 gives -1, so lines of one column end up 5 wide.
  const int limit = width_ - pad_left_ - pad_right_;
  for (const std::string_view raw : text::Split(text, '\n')) {
    if (width_ > 0) {
      for (auto& l : detail::Wrap(raw, limit)) lines.push_back(std::move(l));
    } else {
      lines.emplace_back(raw);
    }
  }
  // Each line's width is measured once: padding and colour change it by known amounts.
  std::vector<int> widths;
  widths.reserve(lines.size() + static_cast<size_t>(pad_top_ + pad_bottom_));
  const std::string& left = border_left_ ? border_.left : kNoBorder;
  const int left_width = style::Width(left);
  for (auto& l : lines) {
    DropUnfinishedEscape(l);
    // The padding stays outside the painted part, so reverse video does not extend over it.
    l = text::Spaces(pad_left_) + Paint(l, sgr);
    // Measured with what stands before it: a line that starts with a mark joins it to the
    // padding or the border.
    widths.push_back((left.empty() ? style::Width(l) : style::Width(left + l) - left_width) +
                     pad_right_);
    l += text::Spaces(pad_right_);
  }
  // `lines` and `widths` must stay index for index in step. These rows enter as empty with width 0
  // and get their spaces from the alignment below.
  lines.insert(lines.begin(), pad_top_, std::string());
  lines.insert(lines.end(), pad_bottom_, std::string());
  widths.insert(widths.begin(), pad_top_, 0);
  widths.insert(widths.end(), pad_bottom_, 0);
  int widest = 0;
  for (int w : widths) widest = std::max(widest, w);
  if (lines.size() > 1 || width_ > 0) {
    // Text wider than the set width wins: width 10 with a widest line of 7 gives 10, with 12 gives
    // 12.
    const int target = std::max(width_, widest);
    for (size_t i = 0; i < lines.size(); ++i) lines[i] += text::Spaces(target - widths[i]);
    widest = target;
  }
  return JoinLines(Framed(std::move(lines), widest));
}

std::vector<std::string> Style::Framed(std::vector<std::string> lines, int inner) const {
  auto rule = [&](const std::string& left, const std::string& edge, const std::string& right) {
    return (border_left_ ? left : "") + text::Repeat(edge, inner) + (border_right_ ? right : "");
  };
  // The sides go on before the rules are added, since the rules bring their own corners.
  for (auto& l : lines) {
    l = (border_left_ ? border_.left : "") + l + (border_right_ ? border_.right : "");
  }
  if (border_top_)
    lines.insert(lines.begin(), rule(border_.top_left, border_.top, border_.top_right));
  if (border_bottom_)
    lines.push_back(rule(border_.bottom_left, border_.bottom, border_.bottom_right));
  return lines;
}

}  // namespace kestu::style
