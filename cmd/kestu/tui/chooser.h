#pragma once

// The boxes laid over the screen to ask something: a framed box of lines, and a list in such a
// box with one item highlighted that the arrows move.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestu::tui {

// `lines` in a frame with `title` in its top rule, every line as wide as the widest (or as
// `minInner` columns, whichever is more).
std::string FramedBox(std::string_view title, const std::vector<std::string>& lines,
                      int minInner = 0);

// `box` laid over `screen` (`width` columns), centred, one row below the top, in a blank margin
// of one column and one row that keeps the panels' rules off its frame.
std::string Overlay(const std::string& screen, const std::string& box, int64_t width);

class Chooser {
 public:
  explicit Chooser(std::vector<std::string> items, size_t selected = 0);

  // Up, Down, Home, End, PgUp and PgDn move the highlight; false for any other key.
  bool Move(std::string_view key);
  size_t Selected() const { return selected_; }
  const std::string& SelectedItem() const { return items_[selected_]; }
  size_t Size() const { return items_.size(); }

  // At most `rows` items, the highlighted one among them, the others plain; each prefixed by
  // two spaces so the list reads as a list.
  std::vector<std::string> Lines(size_t rows) const;

 private:
  std::vector<std::string> items_;
  size_t selected_ = 0;
};

}  // namespace kestu::tui
