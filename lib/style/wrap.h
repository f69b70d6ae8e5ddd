#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestu::style::detail {

// Word-wraps one line at `limit` columns: breaks at spaces, hard-breaks a word wider than a
// line. A line that already fits comes back unchanged.
std::vector<std::string> Wrap(std::string_view line, int limit);

}  // namespace kestu::style::detail
