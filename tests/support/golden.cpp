/*
 * When an update is asked for, stores the caller's text first and then reads the file back, so
 * that run compares the text with itself.
 */
#include "tests/support/golden.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testsupport {

std::string Golden(const std::string& path, const std::string& got) {
  const std::string full = std::string(KESTU_SOURCE_DIR) + "/" + path;
  if (const char* update = std::getenv("KESTU_UPDATE_GOLDEN");
      update != nullptr && std::string(update) == "1") {
    std::ofstream(full, std::ios::binary) << got;
  }
  // A file that cannot be opened yields no characters, hence the empty result.
  std::ifstream in(full, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace testsupport
