/*
 * Turns a frame with terminal escapes into plain text that a test can compare: first the rows
 * without their escapes, then a list of the styled runs. ScreenText cuts the frame into rows and
 * hands each one to RowPens by itself, which finds the runs and has PenName and ColourName spell
 * out their styles.
 */
#include "tests/support/screen_text.h"

#include <array>
#include <charconv>
#include <vector>

#include "lib/style/style.h"
#include "lib/term/cells.h"

namespace style = kestu::style;
namespace term = kestu::term;

namespace testsupport {
namespace {

constexpr std::array<const char*, 8> kColourNames = {"black", "red",     "green", "yellow",
                                                     "blue",  "magenta", "cyan",  "white"};
// The index is the bit number in a pen's attrs. Bit 0 has no name, and PenName starts at 1.
constexpr std::array<const char*, 10> kAttributeNames = {
    "",      "bold",        "faint",   "italic", "underline",
    "blink", "rapid-blink", "reverse", "hidden", "strike"};

// A piece that is empty or not a number becomes -1, since from_chars then leaves `n` alone:
// "38;;5" gives 38, -1, 5.
std::vector<int> Numbers(std::string_view params) {
  std::vector<int> out;
  while (!params.empty()) {
    const size_t semi = params.find(';');
    const std::string_view p = params.substr(0, semi);
    int n = -1;
    std::from_chars(p.data(), p.data() + p.size(), n);
    out.push_back(n);
    params = semi == std::string_view::npos ? "" : params.substr(semi + 1);
  }
  return out;
}

// Values must lie in 0 to 255 to stay inside the digit table; 203 gives "cb".
std::string Hex(const std::vector<int>& rgb) {
  std::string out = "#";
  for (int v : rgb) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    out += kDigits[static_cast<size_t>(v / 16)];
    out += kDigits[static_cast<size_t>(v % 16)];
  }
  return out;
}

// A colour as the pen keeps it ("31", "91", "38;5;203", "38;2;r;g;b"), for the foreground
// (`base` 30) or the background (`base` 40).
std::string ColourName(const std::string& params, int base) {
  const std::vector<int> n = Numbers(params);
  if (n.size() == 5 && n[1] == 2) return Hex({n[2], n[3], n[4]});
  if (n.size() == 3 && n[1] == 5) return std::to_string(n[2]);
  if (n.size() == 1 && n[0] >= base && n[0] < base + 8) {
    return kColourNames[static_cast<size_t>(n[0] - base)];
  }
  // With base 30, "91" is 91 - 30 - 60 = 1, so "bright-red". Forms not recognised fall through and
  // are returned as they came.
  if (n.size() == 1 && n[0] >= base + 60 && n[0] < base + 68) {
    return std::string("bright-") + kColourNames[static_cast<size_t>(n[0] - base - 60)];
  }
  return params;
}

std::string PenName(const term::Pen& pen) {
  std::string out;
  auto add = [&](const std::string& part) {
    if (!out.empty()) out += ' ';
    out += part;
  };
  if (!pen.fg.empty()) add("fg=" + ColourName(pen.fg, 30));
  if (!pen.bg.empty()) add("bg=" + ColourName(pen.bg, 40));
  for (size_t bit = 1; bit < kAttributeNames.size(); ++bit) {
    if ((pen.attrs & (1u << bit)) != 0) add(kAttributeNames[bit]);
  }
  if (!pen.other.empty()) add("sgr=" + pen.other);
  return "[" + out + "]";
}

// The pen lines of row `row` (from 1).
std::string RowPens(size_t row, const term::CellLine& line) {
  std::string out;
  int column = 1;
  // Null means no run is open. A default cell closes the run, so the next styled cell starts a new
  // line with its own position.
  const term::Pen* last = nullptr;
  // Advances by cell width, so the column stays a screen position after a wide character.
  for (size_t i = 0; i < line.size(); column += line.Width(i), ++i) {
    const term::Pen& pen = line.PenOf(i);
    if (pen.IsDefault()) {
      last = nullptr;
      continue;
    }
    if (last == nullptr) {
      if (!out.empty()) out += '\n';
      out += std::to_string(row) + ":" + std::to_string(column) + " ";
    }
    // Within a run the pen is named only where it changes, as in "1:3 [fg=red]ab[bold]c".
    if (last == nullptr || *last != pen) out += PenName(pen);
    out += style::StripAnsi(line.Text(i));
    last = &pen;
  }
  return out.empty() ? out : out + "\n";
}

}  // namespace

std::string ScreenText(std::string_view frame) {
  std::string rows, pens;
  size_t row = 1;
  while (true) {
    const size_t newline = frame.find('\n');
    const std::string_view line = frame.substr(0, newline);
    rows += style::StripAnsi(line) + "\n";
    pens += RowPens(row++, term::ParseCells(line));
    // Tested after the row is written, so an empty frame gives one empty row, and a final newline
    // adds one.
    if (newline == std::string_view::npos) break;
    frame.remove_prefix(newline + 1);
  }
  return rows + "pens (row:column):\n" + pens;
}

}  // namespace testsupport
