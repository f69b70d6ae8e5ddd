#include "cmd/kestu/tui/chooser.h"

#include <algorithm>

#include "cmd/kestu/tui/utils.h"
#include "lib/style/style.h"
#include "lib/text/repeat.h"

namespace kestu::tui {
namespace {

constexpr size_t kPage = 10;

// Pads every line of `text` with spaces to `width` columns, so a box laid over it is not cut
// at the end of a shorter line.
std::string PadLines(const std::string& text, int64_t width) {
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    out += line + text::Spaces(width - style::Width(line));
    if (end == text.size()) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

std::string Cleared(const std::string& box) {
  const int inner = style::Width(box);
  std::string out = text::Spaces(inner + 2) + "\n";
  size_t start = 0;
  while (start < box.size()) {
    size_t end = box.find('\n', start);
    if (end == std::string::npos) end = box.size();
    out += " " + box.substr(start, end - start) + " \n";
    start = end + 1;
  }
  return out + text::Spaces(inner + 2);
}

}  // namespace

std::string FramedBox(std::string_view title, const std::vector<std::string>& lines, int minInner) {
  int inner = std::max(minInner, style::Width(title) + 4);
  for (const auto& l : lines) inner = std::max(inner, style::Width(l) + 2);
  const std::string head = "╒═ " + std::string(title) + " ";
  std::string out = head + text::Repeat("═", inner - style::Width(head) + 1) + "╕\n";
  for (const auto& l : lines) out += "│ " + l + text::Spaces(inner - 1 - style::Width(l)) + "│\n";
  return out + "╘" + text::Repeat("═", inner) + "╛";
}

std::string Overlay(const std::string& screen, const std::string& box, int64_t width) {
  const std::string cleared = Cleared(box);
  const int64_t x = std::max<int64_t>(0, (width - style::Width(cleared)) / 2);
  return Stack(cleared, PadLines(screen, width), x, 1);
}

Chooser::Chooser(std::vector<std::string> items, size_t selected) : items_(std::move(items)) {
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
