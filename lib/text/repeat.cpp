/*
 * Builds strings by repetition.
 */
#include "lib/text/repeat.h"

namespace kestu::text {

std::string Repeat(std::string_view s, int64_t n) {
  std::string out;
  // Also keeps a negative count from turning into a huge size_t in reserve.
  if (n <= 0) return out;
  out.reserve(s.size() * static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) out += s;
  return out;
}

std::string Spaces(int64_t n) { return std::string(n > 0 ? static_cast<size_t>(n) : 0, ' '); }

}  // namespace kestu::text
