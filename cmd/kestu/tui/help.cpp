/*
 * Builds the help text, frames it and lays it over a screen that is already drawn. The text is
 * fixed except for the four chart lines, whose time windows are worked out from the panel widths
 * in the theme. HelpLines makes the lines, HelpView boxes them and WithHelp places the box.
 * Nothing is kept between calls, so a resized terminal gets the right figures on the next draw.
 */
#include "cmd/kestu/tui/help.h"

#include <algorithm>
#include <vector>

#include "cmd/kestu/tui/theme.h"
#include "cmd/kestu/tui/utils.h"
#include "lib/style/overlay.h"
#include "lib/style/style.h"

namespace kestu::tui {
namespace {

// One legend entry: the chart's colour and the words before its time window, which is appended
// later.
struct ChartLine {
  const char* colour;
  const char* text;
};

// Three rising braille cells in the chart's own colour, so that the reader can match a legend line
// to its chart.
std::string Swatch(const char* colour) { return style::Style().Foreground(colour).Render("⣀⣤⣶"); }

std::vector<std::string> HelpLines(int64_t width) {
  // A chart's window is its width in cells times the seconds one cell covers, so the text follows
  // the theme's constants when they change.
  const auto span = [](int64_t columns) {
    return std::to_string(theme::kChartSecondsPerCell * columns) + "s";
  };
  const std::string leftWindow = span(theme::kLoadLeftWidth);
  // Only the right-hand charts depend on the terminal's width; the left-hand ones have a constant
  // width and so a constant window.
  const std::string rightWindow = span(theme::LoadRightWidth(width));
  // Explanations start at column 14, and continuation lines are indented to match; a new entry has
  // to keep to that by hand.
  std::vector<std::string> lines = {
      "Keys",
      "  h, ?, F1    open and close this help (esc closes it too)",
      "  q, ctrl+c   quit kestu",
      "  1, 2, 3     hide or show the device table, the load panel, the processes",
      "  up, down    move the highlighted process, the rows in view following it;",
      "              pgup, pgdown, home and end by the page and to either end",
      "  <, >, I     sort by the column left or right of the sort column; invert",
      "  M, P, T     sort by device memory, by %CPU, by CPU time",
      "  /           filter by user and command as typed: enter keeps it, esc clears",
      "  u           show only the processes of a user picked from a list",
      "  esc         clear the filter and the user picked",
      "  c           show or hide the workload: container, pod or Slurm job",
      "  k, F9       send the highlighted process a signal, after a confirmation",
      "  tab         move the arrows to the device table and back (esc too)",
      "  enter       open the page of the highlighted DCU or process's DCU",
      "  d, a number open the page of that DCU: every figure, its processes and",
      "              charts of its last minutes; esc returns",
      "",
      "Header        the time (each interval, even while hy-smi is slow) and the",
      "              versions of kestu, the DCU driver and hy-smi; beside the hint, a",
      "              run of hy-smi that failed or is late, with why and since when",
      "Device table  per DCU: id, name, performance level, PCI bus id, display, MIG,",
      "              ECC and a utilisation bar; fan, temperature, power use and cap,",
      "              memory used and total, utilisation, power mode and a memory bar;",
      "              bars run from blue to red as they fill; names, bus ids, power",
      "              caps and ECC are read again once a minute; one line a DCU, with",
      "              both bars, when the screen is too short for two",
      "Load panel    four charts, one dot column a second, newest on the right",
      "              (their figures on one line when the screen is short):",
  };
  // The order matters: the loop below gives the first two entries the left window and the last two
  // the right one.
  const ChartLine charts[] = {
      {theme::kCPUChart, "CPU use, under the load averages, last "},
      {theme::kMemChart, "host memory use, last "},
      {theme::kDCUMemChart, "mean memory use of all DCUs, last "},
      {theme::kDCUChart, "mean utilisation of all DCUs, last "},
  };
  // The bound is the number of entries in charts and has to change with it.
  for (int i = 0; i < 4; ++i) {
    const std::string& window = i < 2 ? leftWindow : rightWindow;
    lines.push_back("  " + Swatch(charts[i].colour) + " " + charts[i].text + window);
  }
  // These lines come after the loop because the chart legend, built at run time, belongs between
  // the load panel's heading and this section.
  lines.push_back("Processes     per DCU, the processes holding its memory: pid, user, DCU");
  lines.push_back("              memory, SDMA use, %CPU over the process's life, %MEM now (its");
  lines.push_back("              share of host memory), CPU time and command line");
  return lines;
}

}  // namespace

// The width reaches only the chart windows; no line is wrapped or cut to it here.
std::string HelpView(int64_t width) { return style::TitledBox("help", HelpLines(width)); }

// The same width serves the chart windows and the centring, so it must be the one `screen` was
// drawn for.
std::string WithHelp(const std::string& screen, int64_t width) {
  return style::OverScreen(HelpView(width), screen, width);
}

}  // namespace kestu::tui
