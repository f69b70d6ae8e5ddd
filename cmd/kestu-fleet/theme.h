#pragma once

// The fleet view's colours. A device cell takes its colour from the bars' gradient
// (lib/progress), so that one reads the two programs' colours alike.

namespace kestu::fleet::theme {

inline constexpr const char* kKey = "#842cffff";
// Figures kept from an earlier answer while the server fails, and unknown device cells.
inline constexpr const char* kGrey = "#606060";
inline constexpr const char* kDown = "#ff5f5fff";
inline constexpr const char* kWarn = "#ffaf00ff";
inline constexpr const char* kTitle = "#27ffdbff";

}  // namespace kestu::fleet::theme
