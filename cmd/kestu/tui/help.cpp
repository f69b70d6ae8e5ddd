/*
 * Builds the help text as a framed box and lays it over an already rendered screen. HelpLines
 * produces the text, HelpView measures it and draws the frame, Cleared adds a blank margin, and
 * WithHelp pads the screen and stacks the box on top. All widths are terminal columns taken from
 * style::Width, because the swatches and frame characters take more bytes than columns. Nothing is
 * kept between calls, so each call rebuilds the box for the width it is given.
 */
#include "cmd/kestu/tui/help.h"

#include <algorithm>
#include <vector>

#include "cmd/kestu/tui/theme.h"
#include "cmd/kestu/tui/utils.h"
#include "lib/style/style.h"

namespace kestu::tui {
namespace {

struct ChartLine {
  const char* colour;
  const char* text;
};

std::string Swatch(const char* colour) { return style::Style().Foreground(colour).Render("⣀⣤⣶"); }

// Only the time span of the two right-hand charts depends on `width`; the left charts have a fixed
// number of columns.
std::vector<std::string> HelpLines(int64_t width) {
  const auto span = [](int64_t columns) {
    return std::to_string(theme::kChartSecondsPerCell * columns) + "s";
  };
  const std::string leftWindow = span(theme::kLoadLeftWidth);
  const std::string rightWindow = span(theme::LoadRightWidth(width));
  std::vector<std::string> lines = {
      "Keys",
      "  h, esc      close this help",
      "  q, ctrl+c   quit kestu",
      "",
      "Header        the time of the last refresh (once a second) and the versions",
      "              of kestu, the DCU driver and hy-smi",
      "Device table  per DCU: id, name, performance level, PCI bus id, display, MIG,",
      "              ECC and a utilisation bar; fan, temperature, power use and cap,",
      "              memory used and total, utilisation, power mode and a memory bar;",
      "              bars run from blue to red as they fill; names, levels, bus ids",
      "              and ECC are read again once a minute",
      "Load panel    four charts, one dot column a second, newest on the right:",
  };
  // The order matters: the loop below gives the first two entries the left window and the last two
  // the right one.
  const ChartLine charts[] = {
      {theme::kCPUChart, "CPU use, under the load averages, last "},
      {theme::kMemChart, "host memory use, last "},
      {theme::kDCUMemChart, "mean memory use of all DCUs, last "},
      {theme::kDCUChart, "mean utilisation of all DCUs, last "},
  };
  for (int i = 0; i < 4; ++i) {
    const std::string& window = i < 2 ? leftWindow : rightWindow;
    lines.push_back("  " + Swatch(charts[i].colour) + " " + charts[i].text + window);
  }
  lines.push_back("Processes     per DCU, the processes holding its memory: pid, user, DCU");
  lines.push_back("              memory, SDMA use, %CPU and %MEM over the process's life,");
  lines.push_back("              CPU time and command line");
  return lines;
}

}  // namespace

std::string HelpView(int64_t width) {
  auto lines = HelpLines(width);
  int inner = 0;
  for (const auto& l : lines) inner = std::max(inner, style::Width(l));
  // One blank column on each side of the longest line.
  inner += 2;
  std::string top = "╒═ help ";
  // The title piece already fills 8 columns, so the bars run up to column inner + 1 and the corner
  // makes inner + 2, like the other rows. With inner = 80 that is 8 + 73 + 1 = 82.
  for (int i = 8; i < inner + 1; ++i) top += "═";
  top += "╕";
  std::string text = top + "\n";
  for (const auto& l : lines) {
    text += "│ " + l + std::string(static_cast<size_t>(inner - 1 - style::Width(l)), ' ') + "│\n";
  }
  text += "╘";
  for (int i = 0; i < inner; ++i) text += "═";
  text += "╛";
  return text;
}

namespace {

// Pads every line of `text` with spaces to `width` columns, so a box laid over it is not cut
// at the end of a shorter line.
std::string PadLines(const std::string& text, int64_t width) {
  std::string out;
  size_t start = 0;
  // The <= lets a text that ends in a newline yield one last empty line, which is padded too:
  // "a\n" at width 3 becomes "a  ", a newline and three spaces.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    out += line;
    const int missing = static_cast<int>(width) - style::Width(line);
    // Lines already at or beyond `width` are kept whole, not cut.
    if (missing > 0) out.append(static_cast<size_t>(missing), ' ');
    if (end == text.size()) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

// The box inside a margin of one blank column on each side and one blank row above and below,
// so that no rule or border of the panels underneath touches its frame.
std::string Cleared(const std::string& box) {
  std::string out;
  int64_t inner = 0;
  size_t start = 0;
  while (start < box.size()) {
    size_t end = box.find('\n', start);
    if (end == std::string::npos) end = box.size();
    const std::string line = box.substr(start, end - start);
    inner = std::max<int64_t>(inner, style::Width(line));
    // Lines are not padded to a common width here; the margin is straight only because HelpView
    // makes its lines equally wide.
    out += " " + line + " \n";
    start = end + 1;
  }
  const std::string blank(static_cast<size_t>(inner + 2), ' ');
  return blank + "\n" + out + blank;
}

}  // namespace

std::string WithHelp(const std::string& screen, int64_t width) {
  const std::string help = Cleared(HelpView(width));
  // The margin counts as part of the box: 84 columns in a terminal of 120 start at column 18. A
  // box wider than the terminal starts at column 0.
  const int64_t x = std::max<int64_t>(0, (width - style::Width(help)) / 2);
  // Row 1 receives the blank margin, so the frame itself begins on row 2, counted from 0.
  return Stack(help, PadLines(screen, width), x, 1);
}

}  // namespace kestu::tui
