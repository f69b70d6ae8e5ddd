#pragma once

#include <string>
#include <string_view>

namespace kestu::text {

// Clean at intake: a text from outside the program (tool output, command lines, account and
// host names, Docker answers) goes through Sanitize once, where its reader puts it into a
// record. Everything downstream of the readers (device state, the snapshot, the panels) takes
// the texts of those records as clean; the one exception is the exporter, which cleans every
// label value once more where it builds a metric family, its last gate before a scrape. A new
// reader cleans its texts the same way, and its tests say so.

// Returns `s` with every control character (C0, DEL, C1) and every byte that is not part of a
// valid UTF-8 sequence replaced by "?", so that it cannot carry an escape sequence to a terminal.
std::string Sanitize(std::string_view s);

// True when Sanitize would return `s` unchanged.
bool IsClean(std::string_view s);

}  // namespace kestu::text
