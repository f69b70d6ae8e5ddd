#pragma once

// Docker Engine API versions: "major.minor" texts compared by number.

#include <compare>
#include <string_view>

namespace kestu::dockerapi {

// The newest API version this client speaks. The three requests it makes (list, inspect, top)
// read the same in every version from 1.24 on; current engines refuse clients below 1.44.
inline constexpr std::string_view kMaxAPIVersion = "1.51";
// The version assumed when the daemon's ping names none.
inline constexpr std::string_view kFallbackAPIVersion = "1.24";

// "1.43" and the like: digits, one dot, digits.
bool IsValidVersion(std::string_view v);

// Orders two versions by number ("1.9" < "1.10"). Unordered when either is not a valid
// version, so an invalid text is neither below, equal to nor above any other.
std::partial_ordering CompareVersions(std::string_view a, std::string_view b);

// The version to use with a daemon that announced `daemon` (possibly empty or invalid).
std::string_view NegotiatedVersion(std::string_view daemon);

}  // namespace kestu::dockerapi
