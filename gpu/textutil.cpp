#include "gpu/textutil.h"

#include "gpu/patterns.h"

namespace kestu::gpu {

bool IsUsefulLine(std::string_view line) {
  if (ReEmptyLine == nullptr) return false;
  // Each pattern is tried only on lines it could match: white space alone, or a leading "=".
  if (line.find_first_not_of(" \t\n\f\r") == std::string_view::npos &&
      RE2::PartialMatch(line, *ReEmptyLine)) {
    return false;
  }
  return !(line.starts_with('=') && RE2::PartialMatch(line, *ReUselessLine));
}

}  // namespace kestu::gpu
