/*
 * Composes each message from a condition, its detail and a remedy, and hands it back as a string;
 * printing it and ending the program are left to the caller.
 */
#include "cmd/kestu/tui/startproblem.h"

#include "cmd/kestu/tui/dcuinfo.h"
#include "lib/text/sanitize.h"

namespace kestu::tui {

// The first width is the minimum to start with; the second is added as advice and is not a
// condition.
std::string NarrowTerminalProblem(int64_t width) {
  return "kestu needs a terminal at least " + std::to_string(kDCUInfoMinWidth) + " columns wide (" +
         std::to_string(kDCUInfoWholeWidth) + " to show the device table whole), this one has " +
         std::to_string(width) + ": widen the window and start kestu again";
}

std::string DeviceToolProblem(bool found, std::string_view error) {
  // `error` is left out here, since a missing tool calls for a PATH change whatever the query
  // reported.
  if (!found) {
    return "hy-smi was not found on PATH: kestu reads the DCUs through it, so add the directory "
           "that holds the DCU driver's hy-smi to PATH and start kestu again";
  }
  return "the hy-smi version query failed (" + text::Sanitize(error) +
         "): check that \"hy-smi --version\" and \"hy-smi --showdriverversion\" run on this host";
}

std::string HostStatisticsProblem(std::string_view error) {
  return "cannot read the host statistics (" + text::Sanitize(error) +
         "): check that /proc, or the directory HOST_PROC names, can be read";
}

}  // namespace kestu::tui
