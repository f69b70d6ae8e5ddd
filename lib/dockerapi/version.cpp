#include "lib/dockerapi/version.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace dockerapi {
namespace {

bool AllDigits(std::string_view s) {
  return !s.empty() && s.size() <= 6 &&
         std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

std::pair<int, int> Split(std::string_view v) {
  size_t dot = v.find('.');
  int major = 0, minor = 0;
  std::from_chars(v.data(), v.data() + dot, major);
  std::from_chars(v.data() + dot + 1, v.data() + v.size(), minor);
  return {major, minor};
}

}  // namespace

bool IsValidVersion(std::string_view v) {
  size_t dot = v.find('.');
  return dot != std::string_view::npos && AllDigits(v.substr(0, dot)) &&
         AllDigits(v.substr(dot + 1));
}

int CompareVersions(std::string_view a, std::string_view b) {
  auto [amaj, amin] = Split(a);
  auto [bmaj, bmin] = Split(b);
  if (amaj != bmaj) return amaj < bmaj ? -1 : 1;
  if (amin != bmin) return amin < bmin ? -1 : 1;
  return 0;
}

std::string_view NegotiatedVersion(std::string_view daemon) {
  if (!IsValidVersion(daemon)) return kFallbackAPIVersion;
  return CompareVersions(daemon, kMaxAPIVersion) < 0 ? daemon : kMaxAPIVersion;
}

}  // namespace dockerapi
