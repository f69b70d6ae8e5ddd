#include <algorithm>
#include <string>

#include "lib/style/segment.h"
#include "lib/style/style.h"

namespace style {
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

// Truncate and DropLeft cut at the same place: after the longest run of leading clusters that
// fits in n columns, so what shows nothing right at the cut goes with the kept part.
std::string Truncate(std::string_view line, int n) {
  n = std::max(n, 0);
  std::string out;
  out.reserve(line.size());
  int used = 0;
  bool cut = false;
  detail::Segmenter seg(line);
  while (!seg.Done()) {
    if (const size_t run = seg.PlainRun(); run > 0) {
      const size_t room = cut || used >= n ? 0 : static_cast<size_t>(n - used);
      const size_t take = std::min(run, room);
      out.append(line.substr(line.size() - seg.Rest(), take));
      used += static_cast<int>(take);
      cut = cut || take < run;
      seg.Skip(run);
      continue;
    }
    const detail::Piece p = seg.Next();
    if (p.escape) {
      out += p.bytes;
      continue;
    }
    if (cut) continue;
    if (used + p.width > n) {
      cut = true;
      continue;
    }
    used += p.width;
    out += p.bytes;
  }
  return out;
}

std::string DropLeft(std::string_view line, int n) {
  n = std::max(n, 0);
  std::string out;
  out.reserve(line.size());
  int dropped = 0;
  bool dropping = true;
  detail::Segmenter seg(line);
  while (!seg.Done()) {
    if (const size_t run = seg.PlainRun(); run > 0) {
      const size_t room = dropping ? static_cast<size_t>(n - dropped) : 0;
      const size_t drop = std::min(run, room);
      dropped += static_cast<int>(drop);
      dropping = dropping && drop == run;
      out.append(line.substr(line.size() - seg.Rest() + drop, run - drop));
      seg.Skip(run);
      continue;
    }
    const detail::Piece p = seg.Next();
    if (p.escape) {
      out += p.bytes;
      continue;
    }
    if (dropping && dropped + p.width <= n) {
      dropped += p.width;
      continue;
    }
    dropping = false;
    out += p.bytes;
  }
  return out;
}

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

}  // namespace style
