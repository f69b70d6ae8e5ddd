/*
 * Picks the API version to use with a daemon: texts pass a strict format check, are parsed into
 * number pairs, and the lower of daemon and client wins.
 */
#include "lib/dockerapi/version.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

namespace kestu::dockerapi {
namespace {

bool AllDigits(std::string_view s) {
  // Six digits at most, so 999999 still fits an int and the unchecked parses in Numbers can't
  // overflow.
  return !s.empty() && s.size() <= 6 &&
         std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// Major and minor of a valid version; none for any other text. Reads only inside `v`.
std::optional<std::pair<int, int>> Numbers(std::string_view v) {
  if (!IsValidVersion(v)) return std::nullopt;
  const size_t dot = v.find('.');
  int major = 0, minor = 0;
  std::from_chars(v.data(), v.data() + dot, major);
  std::from_chars(v.data() + dot + 1, v.data() + v.size(), minor);
  return std::pair{major, minor};
}

}  // namespace

bool IsValidVersion(std::string_view v) {
  size_t dot = v.find('.');
  // A second dot fails here: "1.2.3" leaves "2.3", which isn't all digits.
  return dot != std::string_view::npos && AllDigits(v.substr(0, dot)) &&
         AllDigits(v.substr(dot + 1));
}

std::partial_ordering CompareVersions(std::string_view a, std::string_view b) {
  auto x = Numbers(a), y = Numbers(b);
  if (!x || !y) return std::partial_ordering::unordered;
  return *x <=> *y;
}

std::string_view NegotiatedVersion(std::string_view daemon) {
  // Must come first: an unordered comparison is not < 0, so invalid text would yield
  // kMaxAPIVersion.
  if (!IsValidVersion(daemon)) return kFallbackAPIVersion;
  // May return a view into the caller's own text, which must then outlive the result.
  return CompareVersions(daemon, kMaxAPIVersion) < 0 ? daemon : kMaxAPIVersion;
}

}  // namespace kestu::dockerapi
