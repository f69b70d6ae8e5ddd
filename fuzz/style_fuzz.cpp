// The styling layer promises width and escape invariants for any text: cuts that add up to
// the whole, wrapped lines within their limit that lose nothing but spaces at breaks, and
// rendered blocks that are rectangular.
//
// Input: byte 0 is the width or limit, byte 1 the style's options, the rest the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "lib/style/segment.h"
#include "lib/style/style.h"
#include "lib/style/wrap.h"
#include "lib/text/split.h"

namespace style = kestu::style;

namespace {

using style::detail::Piece;
using style::detail::Segmenter;

struct Parts {
  std::string visible, escapes;
  // Clusters that take up columns.
  int shown = 0;
};

Parts Pieces(std::string_view s) {
  Parts parts;
  Segmenter seg(s);
  while (!seg.Done()) {
    const Piece p = seg.Next();
    (p.escape ? parts.escapes : parts.visible) += p.bytes;
    if (p.width > 0) ++parts.shown;
  }
  return parts;
}

void CheckCuts(std::string_view line, int n) {
  const std::string kept = style::Truncate(line, n), dropped = style::DropLeft(line, n);
  const Parts whole = Pieces(line), head = Pieces(kept), tail = Pieces(dropped);
  FUZZ_CHECK(style::Width(kept) <= (n < 0 ? 0 : n));
  FUZZ_CHECK(style::Width(kept) + style::Width(dropped) == style::Width(line));
  FUZZ_CHECK(head.visible + tail.visible == whole.visible);
  FUZZ_CHECK(head.escapes == whole.escapes && tail.escapes == whole.escapes);
}

// The lines, run together, are the text less some spaces.
bool OnlySpacesDropped(std::string_view line, std::string_view joined) {
  size_t j = 0;
  for (char c : line) {
    if (j < joined.size() && joined[j] == c) {
      ++j;
    } else if (c != ' ') {
      return false;
    }
  }
  return j == joined.size();
}

void CheckWrap(std::string_view line, int limit) {
  const std::vector<std::string> lines = style::detail::Wrap(line, limit);
  FUZZ_CHECK(!lines.empty());
  std::string joined, escapes;
  for (const auto& l : lines) {
    const Parts parts = Pieces(l);
    // A single cluster wider than the limit cannot be broken.
    FUZZ_CHECK(style::Width(l) <= (limit < 1 ? 1 : limit) || parts.shown == 1);
    joined += l;
    escapes += parts.escapes;
  }
  FUZZ_CHECK(OnlySpacesDropped(line, joined));
  FUZZ_CHECK(escapes == Pieces(line).escapes);
}

const style::Border kBox{"-", "-", "|", "|", "+", "+", "+", "+", "", "", "", "", ""};

void CheckRender(std::string_view text, int width, uint8_t options) {
  style::Style s;
  s.SetProfile(options & 1 ? style::Profile::TrueColor : style::Profile::None);
  if (options & 2) s.Foreground("#ff8000");
  if (options & 4) s.Italic();
  const int pad = (options >> 3) & 3;
  s.Padding(pad & 1, pad, pad & 1, pad);
  const bool left = options & 32, right = options & 64;
  s.SetBorder(kBox, options & 128, right, options & 128, left);
  s.Width(width);
  const std::string out = s.Render(text);
  const std::vector<std::string_view> rows = kestu::text::Split(out, '\n');
  const int first = style::Width(rows.front());
  // Room for the widest cluster: every row is exactly as wide as asked.
  const bool fits = width - 2 * pad >= 2;
  for (const auto& row : rows) {
    FUZZ_CHECK(style::Width(row) == first);
    FUZZ_CHECK(style::detail::UnfinishedEscape(row) == std::string_view::npos);
    if (width > 0 && fits) FUZZ_CHECK(first == width + left + right);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int n = static_cast<int>(data[0] % 48) - 2;
  const uint8_t options = data[1];
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
  CheckRender(text, n < 0 ? 0 : n, options);
  for (const auto line : kestu::text::Split(text, '\n')) {
    (void)style::Width(line);
    CheckCuts(line, n);
    CheckWrap(line, n);
  }
  return 0;
}
