#include "lib/style/wrap.h"

#include "lib/style/segment.h"
#include "lib/style/style.h"

namespace kestu::style::detail {
namespace {

// Splits `word` after its leading clusters that fit in `n` columns; escape sequences stay where
// they are. At least one cluster goes to the head so that wrapping always advances.
std::pair<std::string, std::string> SplitAt(std::string_view word, int n) {
  std::string head, tail;
  int used = 0;
  bool in_tail = false, any = false;
  Segmenter seg(word);
  while (!seg.Done()) {
    const Piece p = seg.Next();
    if (!in_tail && !p.escape && any && used + p.width > n) in_tail = true;
    if (in_tail) {
      tail += p.bytes;
      continue;
    }
    head += p.bytes;
    if (!p.escape) {
      used += p.width;
      any = true;
    }
  }
  return {head, tail};
}

// The words between the spaces of `line`. Only a space that is a piece of its own separates
// words: one inside an escape sequence, or joined by a combining mark, belongs to its piece.
std::vector<std::string_view> SplitSpaces(std::string_view line) {
  std::vector<std::string_view> words;
  size_t start = 0;
  Segmenter seg(line);
  while (!seg.Done()) {
    const size_t at = line.size() - seg.Rest();
    const Piece p = seg.Next();
    if (p.escape || p.bytes != " ") continue;
    words.push_back(line.substr(start, at - start));
    start = at + 1;
  }
  words.push_back(line.substr(start));
  return words;
}

// Lays words out on lines. The spaces at a break are dropped; a word that shows nothing there
// (an escape sequence, a control byte) is kept at the start of the next line, before its first
// visible word.
class LineBuilder {
 public:
  explicit LineBuilder(int limit) : limit_(limit) {}

  void Add(std::string_view word) {
    const int w = Width(word);
    if (open_ && width_ + 1 + w <= limit_) {
      cur_ += ' ';
      cur_ += word;
      width_ += 1 + w;
      return;
    }
    if (open_) Break();
    if (at_break_ && w == 0) {
      cur_ += word;
      return;
    }
    Place(word, w);
  }

  std::vector<std::string> Finish() {
    lines_.push_back(std::move(cur_));
    return std::move(lines_);
  }

 private:
  void Break() {
    lines_.push_back(std::move(cur_));
    cur_.clear();
    width_ = 0;
    open_ = false;
    at_break_ = true;
  }

  // Appends `word` (`w` columns) to what the line holds, which shows nothing yet.
  void Place(std::string_view word, int w) {
    std::string rest(word);
    while (w > limit_) {
      auto [head, tail] = SplitAt(rest, limit_);
      cur_ += head;
      Break();
      rest = std::move(tail);
      w = Width(rest);
    }
    cur_ += rest;
    // Only escapes left over from a hard break: the next line has not begun.
    if (w == 0 && at_break_) return;
    width_ = w;
    open_ = true;
    at_break_ = false;
  }

  int limit_;
  std::vector<std::string> lines_;
  std::string cur_;
  int width_ = 0;
  bool open_ = false;
  bool at_break_ = false;
};

}  // namespace

std::vector<std::string> Wrap(std::string_view line, int limit) {
  if (limit < 1) limit = 1;
  if (Width(line) <= limit) return {std::string(line)};
  LineBuilder builder(limit);
  for (std::string_view word : SplitSpaces(line)) builder.Add(word);
  return builder.Finish();
}

}  // namespace kestu::style::detail
