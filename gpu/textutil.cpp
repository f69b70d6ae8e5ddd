#include "gpu/textutil.h"

#include <cmath>
#include <string>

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

bool IsUnknownMark(std::string_view value) {
  const std::string lower = AsciiLower(TrimSpace(value));
  auto words = Fields(lower);
  return (words.size() == 1 && words[0] == "n/a") ||
         (words.size() == 2 && words[0] == "not" && words[1] == "supported");
}

std::optional<float> FiniteFigure(std::string_view s) {
  auto f = ParseFloat32(s);
  if (!f || !std::isfinite(*f)) return std::nullopt;
  return *f;
}

}  // namespace kestu::gpu
