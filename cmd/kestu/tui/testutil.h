#pragma once

// Helpers for the panels' tests: lines of a text and golden screens under testdata/.

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/golden.h"

namespace kestu::tui::testutil {

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The golden text `name` of the panels' testdata/, kept with escape sequences stripped.
inline std::string Golden(const std::string& name, const std::string& got) {
  return testsupport::Golden("cmd/kestu/tui/testdata/" + name, got);
}

}  // namespace kestu::tui::testutil
