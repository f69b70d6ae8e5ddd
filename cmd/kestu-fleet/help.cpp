/*
 * Draws a titled box with the help text over a finished screen. WithHelp takes the screen as text
 * and returns a new one, so the view underneath needs no knowledge of the box. The wording
 * describes keys and columns that are handled elsewhere, so a change to those needs a change here
 * too.
 */
#include "cmd/kestu-fleet/help.h"

#include <vector>

#include "cmd/kestu-fleet/format.h"
#include "lib/style/overlay.h"

namespace kestu::fleet {
namespace {

// Built on each call because the legend asks DeviceCell for its samples. They therefore match the
// cells in the rows: coloured blocks where the terminal has colour, else "▁", "▅" and "█" for 0,
// 0.5 and 1. Each element is one line of the box.
std::vector<std::string> HelpLines() {
  return {
      "Keys",
      "  h, esc             close this help",
      "  q, ctrl+c          quit kestu-fleet",
      "  up, down, pgup, pgdown, home, end",
      "                     move the highlighted row",
      "  < >                choose the sort column; I inverts the order",
      "  /                  filter: a regular expression over host names and label",
      "                     values; enter applies it, esc clears it",
      "  enter              open the highlighted host: its devices and processes",
      "  esc                back to the list",
      "  tab                hosts, then jobs, then users",
      "",
      "Header      the server, hosts up, down and in all, DCUs, alerts firing, the",
      "            time of the last answer and how long its queries took",
      "Fleet line  mean utilisation, device memory used / total, summed power and",
      "            the hottest device",
      "Hosts       state: up; failing (a device source of the exporter fails); down",
      "            (the server cannot scrape it); stale (no recent sample)",
      "            one cell per DCU: " + DeviceCell(0.0) + DeviceCell(0.5) + DeviceCell(1.0) +
          " idle to busy, " + DeviceCell(std::nullopt) + " unknown",
      "            memory, hottest device, power, and who holds the most memory",
      "Jobs        per Slurm job, else pod, else container; Users per user: hosts,",
      "            DCUs, device memory and the mean utilisation of their devices",
      "When the server fails, the last figures stay, greyed, with their age.",
  };
}

}  // namespace

std::string WithHelp(const std::string& screen, int64_t width) {
  return style::OverScreen(style::TitledBox("help", HelpLines()), screen, width);
}

}  // namespace kestu::fleet
