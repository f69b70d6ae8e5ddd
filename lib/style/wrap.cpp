#include "lib/style/wrap.h"

#include "lib/style/segment.h"
#include "lib/style/style.h"

namespace style::detail {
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

std::vector<std::string_view> SplitSpaces(std::string_view line) {
  std::vector<std::string_view> words;
  size_t start = 0;
  while (true) {
    const size_t sp = line.find(' ', start);
    words.push_back(line.substr(start, sp == std::string_view::npos ? sp : sp - start));
    if (sp == std::string_view::npos) return words;
    start = sp + 1;
  }
}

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
    if (w == 0 && !lines_.empty()) return;  // spaces at a break are dropped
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
  }

  void Place(std::string_view word, int w) {
    std::string rest(word);
    while (w > limit_) {
      auto [head, tail] = SplitAt(rest, limit_);
      cur_ = std::move(head);
      Break();
      rest = std::move(tail);
      w = Width(rest);
    }
    cur_ = std::move(rest);
    width_ = w;
    open_ = true;
  }

  int limit_;
  std::vector<std::string> lines_;
  std::string cur_;
  int width_ = 0;
  bool open_ = false;
};

}  // namespace

std::vector<std::string> Wrap(std::string_view line, int limit) {
  if (limit < 1) limit = 1;
  if (Width(line) <= limit) return {std::string(line)};
  LineBuilder builder(limit);
  for (std::string_view word : SplitSpaces(line)) builder.Add(word);
  return builder.Finish();
}

}  // namespace style::detail
