#pragma once

// The help view that "h" opens over the screen: the keys, and what each panel and chart shows.

#include <cstdint>
#include <string>

namespace kestu::tui {

// The framed help box for a terminal of `width` columns; its lines are all equally wide.
std::string HelpView(int64_t width);

// The help box laid over `screen`, centred horizontally, one row below the top, in a blank
// margin of one column and one row that keeps the panels' borders off its frame.
std::string WithHelp(const std::string& screen, int64_t width);

}  // namespace kestu::tui
