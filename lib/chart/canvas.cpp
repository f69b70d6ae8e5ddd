#include "lib/chart/canvas.h"

#include <algorithm>

#include "lib/chart/braille.h"

namespace kestu::chart {

Canvas::Canvas(int width, int height)
    : width_(width > 0 ? width : 0),
      height_(height > 0 ? height : 0),
      slots_(static_cast<size_t>(width_) * height_) {}

void Canvas::Clear() {
  std::fill(slots_.begin(), slots_.end(), Slot{});
  styles_.resize(1);
}

Canvas::Slot* Canvas::SlotAt(Point p) {
  if (p.x < 0 || p.y < 0 || p.x >= width_ || p.y >= height_) return nullptr;
  return &slots_[static_cast<size_t>(p.y) * width_ + p.x];
}

std::optional<Cell> Canvas::At(Point p) const {
  const Slot* slot = const_cast<Canvas*>(this)->SlotAt(p);
  if (slot == nullptr) return std::nullopt;
  return Cell{slot->rune, styles_[slot->style]};
}

uint32_t Canvas::StyleIndex(const style::Style& s) {
  // Searched from the newest: a chart draws with the style it used last.
  for (size_t i = styles_.size(); i-- > 0;) {
    if (styles_[i] == s) return static_cast<uint32_t>(i);
  }
  styles_.push_back(s);
  return static_cast<uint32_t>(styles_.size() - 1);
}

void Canvas::SetCell(Point p, const Cell& c) {
  if (Slot* slot = SlotAt(p)) *slot = {c.rune, StyleIndex(c.style)};
}

void Canvas::MergeBraille(Point p, char32_t r, const style::Style& s,
                          std::optional<uint32_t>& style) {
  if (r == kBrailleBlank) return;
  Slot* slot = SlotAt(p);
  if (slot == nullptr) return;
  if (!style) style = StyleIndex(s);
  slot->rune = IsBraille(slot->rune) && IsBraille(r) ? (slot->rune | r) : r;
  slot->style = *style;
}

void Canvas::SetBrailleMerged(Point offset, const std::vector<std::vector<char32_t>>& rows,
                              const style::Style& s) {
  std::optional<uint32_t> style;
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[y].size(); ++x) {
      MergeBraille({offset.x + static_cast<int>(x), offset.y + static_cast<int>(y)}, rows[y][x], s,
                   style);
    }
  }
}

void Canvas::SetBrailleMerged(Point offset, const BrailleGrid& grid, const style::Style& s) {
  std::optional<uint32_t> style;
  for (int y = 0; y < grid.CellHeight(); ++y) {
    for (int x = 0; x < grid.CellWidth(); ++x) {
      MergeBraille({offset.x + x, offset.y + y}, grid.RuneAt(x, y), s, style);
    }
  }
}

namespace {

// Decodes one code point at `i`; an invalid byte stands for itself as U+FFFD.
char32_t DecodeRune(std::string_view s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t r = len == 1 ? b : b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    r = (r << 6) | (c & 0x3F);
  }
  i += len;
  return r;
}

}  // namespace

void Canvas::SetString(Point p, std::string_view text, const style::Style& s) {
  const uint32_t style = StyleIndex(s);
  size_t i = 0;
  for (int x = p.x; i < text.size(); ++x) {
    const char32_t rune = DecodeRune(text, i);
    if (Slot* slot = SlotAt({x, p.y})) *slot = {rune, style};
  }
}

size_t EncodeRune(char32_t r, char out[4]) {
  if (r < 0x80) {
    out[0] = static_cast<char>(r);
    return 1;
  }
  if (r < 0x800) {
    out[0] = static_cast<char>(0xC0 | (r >> 6));
    out[1] = static_cast<char>(0x80 | (r & 0x3F));
    return 2;
  }
  if (r < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (r >> 12));
    out[1] = static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (r & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (r >> 18));
  out[1] = static_cast<char>(0x80 | ((r >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((r >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (r & 0x3F));
  return 4;
}

std::string EncodeRune(char32_t r) {
  char buf[4];
  return std::string(buf, EncodeRune(r, buf));
}

namespace {

// A rendered cell split around its glyph: the SGR sequence before it and the reset after it.
// Cells whose styles add anything else (padding, borders) do not split and stay whole.
struct Painted {
  std::string_view open, glyph;
  bool plain = false;  // no SGR around the glyph
  bool split = false;
};

Painted Split(std::string_view rendered, std::string_view glyph) {
  constexpr std::string_view kReset = "\x1b[0m";
  if (rendered == glyph) return {{}, rendered, true, true};
  if (rendered.size() < glyph.size() + kReset.size() + 3 || !rendered.ends_with(kReset)) return {};
  const std::string_view open = rendered.substr(0, rendered.size() - glyph.size() - kReset.size());
  const bool one_sgr = open.starts_with("\x1b[") && open.ends_with('m') &&
                       open.find('\x1b', 1) == std::string_view::npos;
  if (!one_sgr || rendered.substr(open.size(), glyph.size()) != glyph) return {};
  return {open, glyph, false, true};
}

// Joins rendered cells of one row, writing each run of cells with the same SGR sequence as one
// styled run: the resets and repeated sequences between them show nothing.
class RowWriter {
 public:
  explicit RowWriter(std::string& out) : out_(out) {}

  void Add(const std::string& rendered, std::string_view glyph) {
    const Painted p = Split(rendered, glyph);
    if (!p.split) {
      End();
      out_ += rendered;
      return;
    }
    Add(p);
  }

  // A glyph as a style that only colours renders it: `sgr`, the glyph, a reset.
  void AddPainted(std::string_view sgr, std::string_view glyph) {
    Add(Painted{sgr, glyph, sgr.empty(), true});
  }

  void Add(const Painted& p) {
    if (!open_ || p.plain != plain_ || p.open != sgr_) {
      End();
      open_ = true;
      plain_ = p.plain;
      sgr_.assign(p.open);
      out_ += sgr_;
    }
    out_ += p.glyph;
  }

  // Ends the current run; call at the end of the row.
  void End() {
    if (open_ && !plain_) out_ += "\x1b[0m";
    open_ = false;
  }

 private:
  std::string& out_;
  bool open_ = false;
  bool plain_ = true;
  std::string sgr_;
};

}  // namespace

std::string Canvas::View() const {
  std::string out;
  out.reserve(static_cast<size_t>(width_) * height_ * 4 + static_cast<size_t>(height_));
  // Neighbouring cells mostly share a style: its colour sequence is worked out once per run.
  uint32_t last = UINT32_MAX;
  bool last_paints = false;
  std::string last_sgr;
  for (int y = 0; y < height_; ++y) {
    if (y > 0) out += '\n';
    RowWriter row(out);
    for (int x = 0; x < width_; ++x) {
      const Slot& c = slots_[static_cast<size_t>(y) * width_ + x];
      const style::Style& cell_style = styles_[c.style];
      // Control characters never reach the terminal from a cell.
      const char32_t r =
          c.rune == 0 || c.rune < 0x20 || (c.rune >= 0x7F && c.rune < 0xA0) ? U' ' : c.rune;
      char bytes[4];
      const std::string_view glyph(bytes, EncodeRune(r, bytes));
      if (c.style != last) {
        last = c.style;
        last_paints = cell_style.LineSgr(last_sgr);
      }
      if (last_paints) {
        row.AddPainted(last_sgr, glyph);
      } else {
        row.Add(cell_style.Render(glyph), glyph);
      }
    }
    row.End();
  }
  return out;
}

}  // namespace kestu::chart
