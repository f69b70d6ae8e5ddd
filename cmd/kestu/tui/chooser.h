#pragma once

// A list for a box laid over the screen (style::TitledBox, style::OverScreen) to ask something:
// one item highlighted, which the arrows move.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestu::tui {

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
