#include "lib/chart/canvas.h"

#include <algorithm>

#include "lib/chart/braille.h"

namespace chart {

Canvas::Canvas(int width, int height)
    : width_(width > 0 ? width : 0),
      height_(height > 0 ? height : 0),
      cells_(static_cast<size_t>(width_) * height_) {}

void Canvas::Clear() {
  // Most cells of a chart are blank already; comparing is cheaper than rewriting a style.
  const Cell blank;
  for (Cell& c : cells_) {
    if (c.Rune != blank.Rune || !(c.Style == blank.Style)) c = blank;
  }
}

Cell* Canvas::At(Point p) {
  if (p.X < 0 || p.Y < 0 || p.X >= width_ || p.Y >= height_) return nullptr;
  return &cells_[static_cast<size_t>(p.Y) * width_ + p.X];
}

const Cell* Canvas::At(Point p) const { return const_cast<Canvas*>(this)->At(p); }

void Canvas::SetCell(Point p, Cell c) {
  if (Cell* cell = At(p)) *cell = std::move(c);
}

void Canvas::SetBrailleMerged(Point offset, const std::vector<std::vector<char32_t>>& rows,
                              const style::Style& s) {
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[y].size(); ++x) {
      const char32_t r = rows[y][x];
      if (r == kBrailleBlank) continue;
      Cell* cell = At({offset.X + static_cast<int>(x), offset.Y + static_cast<int>(y)});
      if (cell == nullptr) continue;
      cell->Rune = IsBraille(cell->Rune) && IsBraille(r) ? (cell->Rune | r) : r;
      cell->Style = s;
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
  size_t i = 0;
  for (int x = p.X; i < text.size(); ++x) SetCell({x, p.Y}, Cell{DecodeRune(text, i), s});
}

std::string EncodeRune(char32_t r) {
  std::string out;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
  return out;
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
  constexpr std::string_view Reset = "\x1b[0m";
  if (rendered == glyph) return {{}, rendered, true, true};
  if (rendered.size() < glyph.size() + Reset.size() + 3 || !rendered.ends_with(Reset)) return {};
  const std::string_view open = rendered.substr(0, rendered.size() - glyph.size() - Reset.size());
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
  const style::Style* last = nullptr;
  bool lastPaints = false;
  std::string lastSgr;
  for (int y = 0; y < height_; ++y) {
    if (y > 0) out += '\n';
    RowWriter row(out);
    for (int x = 0; x < width_; ++x) {
      const Cell& c = cells_[static_cast<size_t>(y) * width_ + x];
      // Control characters never reach the terminal from a cell.
      const char32_t r = c.Rune == 0 || c.Rune < 0x20 || (c.Rune >= 0x7F && c.Rune < 0xA0)
                             ? U' '
                             : c.Rune;
      const std::string glyph = EncodeRune(r);
      if (last == nullptr || !(c.Style == *last)) {
        last = &c.Style;
        lastPaints = c.Style.LineSgr(lastSgr);
      }
      if (lastPaints) {
        row.AddPainted(lastSgr, glyph);
      } else {
        row.Add(c.Style.Render(glyph), glyph);
      }
    }
    row.End();
  }
  return out;
}

}  // namespace chart
