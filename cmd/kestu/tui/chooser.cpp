/*
 * Keeps a highlight index over a list of strings and renders a window of it as padded lines. The
 * constructor sets up a non-empty list and an index within it, Move keeps both true, and Lines
 * relies on them.
 */
#include "cmd/kestu/tui/chooser.h"

#include <algorithm>

#include "lib/style/style.h"
#include "lib/text/repeat.h"

namespace kestu::tui {
namespace {

constexpr size_t kPage = 10;

}  // namespace

Chooser::Chooser(std::vector<std::string> items, size_t selected) : items_(std::move(items)) {
  // An empty list gets one blank item, since size() - 1 would otherwise wrap around and leave no
  // item to select.
  if (items_.empty()) items_.emplace_back();
  selected_ = std::min(selected, items_.size() - 1);
}

bool Chooser::Move(std::string_view key) {
  const size_t last = items_.size() - 1;
  if (key == "up") {
    selected_ = selected_ == 0 ? 0 : selected_ - 1;
  } else if (key == "down") {
    selected_ = std::min(selected_ + 1, last);
  } else if (key == "home") {
    selected_ = 0;
  } else if (key == "end") {
    selected_ = last;
  } else if (key == "pgup") {
    // Compared first because the index is unsigned: from 4, subtracting 10 would wrap, so it stops
    // at 0.
    selected_ = selected_ > kPage ? selected_ - kPage : 0;
  } else if (key == "pgdown") {
    selected_ = std::min(selected_ + kPage, last);
  } else {
    return false;
  }
  return true;
}

std::vector<std::string> Chooser::Lines(size_t rows) const {
  rows = std::max<size_t>(rows, 1);
  // The window of items keeps the highlighted one in view, as low as it needs to be.
  const size_t first = selected_ >= rows ? selected_ - rows + 1 : 0;
  // With 20 items, 12 selected and 5 rows, the window is 8 to 12.
  const size_t end = std::min(items_.size(), first + rows);
  int inner = 0;
  for (size_t i = first; i < end; ++i) inner = std::max(inner, style::Width(items_[i]));
  std::vector<std::string> out;
  for (size_t i = first; i < end; ++i) {
    const std::string item = " " + items_[i] + text::Spaces(inner - style::Width(items_[i])) + " ";
    out.push_back(i == selected_ ? " " + style::Style().Reverse().Render(item) : " " + item);
  }
  return out;
}

}  // namespace kestu::tui
