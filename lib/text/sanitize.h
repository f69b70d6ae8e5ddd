#pragma once

#include <string>
#include <string_view>

namespace text {

// Returns `s` with every control character (C0, DEL, C1) and every byte that is not part of a
// valid UTF-8 sequence replaced by "?". Texts that come from outside the program (tool output,
// command lines, account and host names) go through this before they are kept, so none of them
// can carry an escape sequence to the terminal.
std::string Sanitize(std::string_view s);

// True when Sanitize would return `s` unchanged.
bool IsClean(std::string_view s);

}  // namespace text
