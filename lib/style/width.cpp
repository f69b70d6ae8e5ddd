#include <algorithm>
#include <string>

#include "lib/style/segment.h"
#include "lib/style/style.h"

namespace kestu::style {
namespace {

int LineWidth(std::string_view line) {
  int w = 0;
  detail::Segmenter seg(line);
  while (!seg.Done()) {
    if (const size_t run = seg.PlainRun(); run > 0) {
      w += static_cast<int>(run);
      seg.Skip(run);
      continue;
    }
    w += seg.Next().width;
  }
  return w;
}

}  // namespace

int Width(std::string_view s) {
  int widest = 0;
  size_t start = 0;
  while (true) {
    const size_t nl = s.find('\n', start);
    widest = std::max(widest,
                      LineWidth(s.substr(start, nl == std::string_view::npos ? nl : nl - start)));
    if (nl == std::string_view::npos) return widest;
    start = nl + 1;
  }
}

int Height(std::string_view s) {
  return 1 + static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

namespace {

// Truncate and DropLeft cut at the same place: after the head, the longest run of leading
// clusters that fits in n columns, so what shows nothing right at the cut goes with the head.
// Either keeps every escape sequence, and of the text the head or what follows it.
std::string KeepHeadOrTail(std::string_view line, int n, bool head) {
  n = std::max(n, 0);
  std::string out;
  out.reserve(line.size());
  int used = 0;  // columns of the head so far
  bool in_head = true;
  detail::Segmenter seg(line);
  while (!seg.Done()) {
    if (const size_t run = seg.PlainRun(); run > 0) {
      const size_t fits = in_head ? static_cast<size_t>(n - used) : 0;
      const size_t take = std::min(run, fits);  // the part of the run in the head
      const size_t at = line.size() - seg.Rest();
      out.append(head ? line.substr(at, take) : line.substr(at + take, run - take));
      used += static_cast<int>(take);
      in_head = in_head && take == run;
      seg.Skip(run);
      continue;
    }
    const detail::Piece p = seg.Next();
    if (!p.escape) {
      in_head = in_head && used + p.width <= n;
      if (in_head) used += p.width;
    }
    if (p.escape || in_head == head) out += p.bytes;
  }
  return out;
}

}  // namespace

std::string Truncate(std::string_view line, int n) { return KeepHeadOrTail(line, n, true); }

std::string DropLeft(std::string_view line, int n) { return KeepHeadOrTail(line, n, false); }

std::string StripAnsi(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  detail::Segmenter seg(s);
  while (!seg.Done()) {
    const detail::Piece p = seg.Next();
    if (!p.escape) out += p.bytes;
  }
  return out;
}

}  // namespace kestu::style
