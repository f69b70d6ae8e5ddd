#pragma once

// Helpers for the panels' tests: lines of a text and golden screens under testdata/.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kestu::tui::testutil {

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The golden text `name` of testdata/, kept with escape sequences stripped.
// KESTU_UPDATE_GOLDEN=1 first rewrites it from `got`.
inline std::string Golden(const std::string& name, const std::string& got) {
  const std::string path = std::string(KESTU_SOURCE_DIR) + "/cmd/kestu/tui/testdata/" + name;
  if (const char* u = std::getenv("KESTU_UPDATE_GOLDEN"); u && std::string(u) == "1") {
    std::ofstream(path) << got;
  }
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace kestu::tui::testutil
