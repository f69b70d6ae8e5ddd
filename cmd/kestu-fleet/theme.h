#pragma once

// The fleet view's colours. A device cell runs along the gradient of kestu's bars, from blue
// when idle to red when busy, so that one reads the two programs' colours alike.

namespace kestu::fleet::theme {

inline constexpr const char* kBarEmpty = "#0000ffff";
inline constexpr const char* kBarFull = "#ff0000ff";
inline constexpr const char* kKey = "#842cffff";
// Figures kept from an earlier answer while the server fails, and unknown device cells.
inline constexpr const char* kGrey = "#606060";
inline constexpr const char* kDown = "#ff5f5fff";
inline constexpr const char* kWarn = "#ffaf00ff";
inline constexpr const char* kTitle = "#27ffdbff";

}  // namespace kestu::fleet::theme
