#include "gpu/textutil.h"

#include "gpu/patterns.h"

namespace kestu::gpu {

bool IsUsefulLine(const Patterns& p, std::string_view line) {
  // Each pattern is tried only on lines it could match: white space alone, or a leading "=".
  if (line.find_first_not_of(" \t\n\f\r") == std::string_view::npos &&
      RE2::PartialMatch(line, p.ReEmptyLine)) {
    return false;
  }
  return !(line.starts_with('=') && RE2::PartialMatch(line, p.ReUselessLine));
}

}  // namespace kestu::gpu
