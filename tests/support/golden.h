#pragma once

// Golden texts: the expected output of a test, kept as a file beside the test.

#include <string>

namespace testsupport {

// The golden text at `path` (relative to the source tree, e.g.
// "cmd/kestu/tui/testdata/header_basic.txt"); "" when there is none. With KESTU_UPDATE_GOLDEN=1
// in the environment the file is first rewritten from `got`, for a change meant to alter it.
std::string Golden(const std::string& path, const std::string& got);

}  // namespace testsupport
