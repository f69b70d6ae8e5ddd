#include "lib/term/cells.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "lib/style/segment.h"

namespace kestu::term {
namespace {

constexpr int kBold = 1, kFaint = 2, kBlink = 5, kRapidBlink = 6;

bool ToInt(std::string_view s, int& n) {
  if (s.empty()) {
    n = 0;
    return true;
  }
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  return ec == std::errc() && end == s.data() + s.size();
}

// The parameters of an SGR sequence. Nearly every sequence has a few, so they are kept inline;
// a longer list goes to the heap.
class Params {
 public:
  explicit Params(std::string_view params) {
    size_t start = 0;
    while (true) {
      const size_t semi = params.find(';', start);
      Add(params.substr(start, semi == std::string_view::npos ? semi : semi - start));
      if (semi == std::string_view::npos) return;
      start = semi + 1;
    }
  }
  const std::string_view* begin() const { return many_.empty() ? few_.data() : many_.data(); }
  const std::string_view* end() const { return begin() + size_; }

 private:
  void Add(std::string_view p) {
    if (size_ == few_.size()) many_.assign(few_.begin(), few_.end());
    if (size_ < few_.size()) {
      few_[size_] = p;
    } else {
      many_.push_back(p);
    }
    ++size_;
  }

  std::array<std::string_view, 16> few_;
  std::vector<std::string_view> many_;
  size_t size_ = 0;
};

using ParamIt = const std::string_view*;

// Parameters [from, to), from < to, as they stand in the sequence: joined by ";".
std::string_view Join(ParamIt from, ParamIt to) {
  const std::string_view last = *(to - 1);
  return {from->data(), static_cast<size_t>(last.data() + last.size() - from->data())};
}

void AddOther(Pen& pen, std::string_view params) {
  if (params.empty()) return;
  if (!pen.other.empty()) pen.other += ';';
  pen.other += params;
}

// An extended colour ("38;5;n" or "38;2;r;g;b") starting at `it`; the number of parameters it
// takes, or 0 when it is malformed.
size_t ExtendedColour(ParamIt it, ParamIt end) {
  int kind = 0;
  if (end - it < 2 || !ToInt(it[1], kind)) return 0;
  const size_t n = kind == 5 ? 3 : kind == 2 ? 5 : 0;
  if (n == 0 || static_cast<size_t>(end - it) < n) return 0;
  for (size_t i = 2; i < n; ++i) {
    int v = 0;
    if (it[i].empty() || !ToInt(it[i], v) || v < 0 || v > 255) return 0;
  }
  return n;
}

void ApplyOne(Pen& pen, int code, std::string_view text) {
  auto off = [&](std::initializer_list<int> bits) {
    for (int b : bits) pen.attrs &= static_cast<uint16_t>(~(1u << b));
  };
  if (code == 0) {
    pen = Pen{};
  } else if (code >= 1 && code <= 9) {
    pen.attrs |= static_cast<uint16_t>(1u << code);
  } else if (code == 22) {
    off({kBold, kFaint});
  } else if (code == 25) {
    off({kBlink, kRapidBlink});
  } else if (code >= 23 && code <= 29 && code != 26) {
    off({code - 20});
  } else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) {
    pen.fg = text;
  } else if (code == 39) {
    pen.fg.clear();
  } else if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107)) {
    pen.bg = text;
  } else if (code == 49) {
    pen.bg.clear();
  } else {
    AddOther(pen, text);
  }
}

}  // namespace

void ApplySgr(Pen& pen, std::string_view params) {
  const Params list(params);
  for (auto it = list.begin(); it != list.end(); ++it) {
    int code = 0;
    if (!ToInt(*it, code)) {
      // Sub-parameters (":") and anything unreadable: keep the rest as it came.
      AddOther(pen, Join(it, list.end()));
      return;
    }
    if (code == 38 || code == 48) {
      const size_t n = ExtendedColour(it, list.end());
      if (n == 0) {
        AddOther(pen, Join(it, list.end()));
        return;
      }
      (code == 38 ? pen.fg : pen.bg) = Join(it, it + static_cast<long>(n));
      it += static_cast<long>(n) - 1;
      continue;
    }
    ApplyOne(pen, code, *it);
  }
}

std::string PenChange(const Pen& from, const Pen& to) {
  if (from == to) return "";
  if (to.IsDefault()) return "\x1b[0m";
  const bool switches_off = (from.attrs & ~to.attrs) != 0 || (!from.fg.empty() && to.fg.empty()) ||
                            (!from.bg.empty() && to.bg.empty()) ||
                            (!from.other.empty() && from.other != to.other);
  const Pen& base = switches_off ? Pen{} : from;
  std::string params = switches_off ? "0" : "";
  auto add = [&](std::string_view p) {
    if (!params.empty()) params += ';';
    params += p;
  };
  for (int bit = 1; bit <= 9; ++bit) {
    const uint16_t mask = static_cast<uint16_t>(1u << bit);
    if ((to.attrs & mask) != 0 && (base.attrs & mask) == 0) add(std::to_string(bit));
  }
  if (to.fg != base.fg) add(to.fg);
  if (to.bg != base.bg) add(to.bg);
  if (to.other != base.other) add(to.other);
  return "\x1b[" + params + "m";
}

namespace {

// Builds a CellLine one piece at a time.
class LineBuilder {
 public:
  explicit LineBuilder(size_t bytes) { line_.text.reserve(bytes); }

  void Sgr(std::string_view params) { ApplySgr(pen_, params); }

  // Zero-width text goes with the next character, or with the previous one when it ends a
  // cluster and nothing else waits.
  void ZeroWidth(std::string_view bytes, bool joins_previous) {
    if (joins_previous && !line_.cells.empty() && pending_ == 0) {
      line_.text += bytes;
      line_.cells.back().size += static_cast<uint32_t>(bytes.size());
      return;
    }
    if (pending_ == 0) pending_begin_ = line_.text.size();
    line_.text += bytes;
    pending_ += bytes.size();
  }

  void Character(std::string_view bytes, int width) {
    if (pending_ == 0) pending_begin_ = line_.text.size();
    line_.text += bytes;
    line_.cells.push_back(Cell{static_cast<uint32_t>(pending_begin_),
                               static_cast<uint32_t>(pending_ + bytes.size()), PenIndex(),
                               static_cast<uint8_t>(width)});
    pending_ = 0;
  }

  CellLine Done() && {
    line_.text.resize(line_.text.size() - pending_);  // zero-width text no character followed
    // A frame keeps its lines until the next one, so they hold no more than they need.
    line_.text.shrink_to_fit();
    line_.cells.shrink_to_fit();
    line_.pens.shrink_to_fit();
    return std::move(line_);
  }

 private:
  // Cells in a row mostly share their pen, so only a pen unlike the last one is added.
  uint32_t PenIndex() {
    if (line_.pens.empty() || line_.pens.back() != pen_) line_.pens.push_back(pen_);
    return static_cast<uint32_t>(line_.pens.size() - 1);
  }

  CellLine line_;
  Pen pen_;
  size_t pending_begin_ = 0;
  size_t pending_ = 0;
};

}  // namespace

CellLine ParseCells(std::string_view line, int columns) {
  LineBuilder out(line.size());
  int room = columns > 0 ? columns : std::numeric_limits<int>::max();
  style::detail::Segmenter seg(line);
  while (!seg.Done()) {
    // Stretches of printable ASCII are one cell per byte, no clustering needed.
    if (const size_t run = seg.PlainRun(); run > 0) {
      const std::string_view bytes = line.substr(line.size() - seg.Rest(), run);
      const size_t take = std::min(run, static_cast<size_t>(room));
      for (size_t i = 0; i < take; ++i) out.Character(bytes.substr(i, 1), 1);
      if (take < run) break;
      room -= static_cast<int>(take);
      seg.Skip(run);
      continue;
    }
    const style::detail::Piece piece = seg.Next();
    if (piece.escape) {
      const std::string_view e = piece.bytes;
      if (e.size() >= 3 && e[1] == '[' && e.back() == 'm') {
        out.Sgr(e.substr(2, e.size() - 3));
      } else {
        out.ZeroWidth(e, false);
      }
      continue;
    }
    if (piece.width == 0) {
      out.ZeroWidth(piece.bytes, true);
      continue;
    }
    if (piece.width > room) break;
    room -= piece.width;
    out.Character(piece.bytes, piece.width);
  }
  return std::move(out).Done();
}

}  // namespace kestu::term
