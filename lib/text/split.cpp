/*
 * Splits a text into views of the caller's characters, which must outlive them, and joins strings
 * into a new one with a separator.
 */
#include "lib/text/split.h"

namespace kestu::text {

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  ForEachPiece(s, sep, [&](std::string_view piece) { parts.push_back(piece); });
  return parts;
}

std::string Join(const std::vector<std::string>& parts, char sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace kestu::text
