#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hysmi {

// The log line of one invocation: "args:" and then each argument after one space, with
// backslashes and control bytes written as "\\" and "\xHH" so that one invocation stays one line.
std::string LogLine(const std::vector<std::string_view>& args);

// Appends `line` to `path` with one write() on an O_APPEND descriptor, so that concurrent
// invocations never interleave within a line. Failures are ignored: the log is a test aid.
void AppendLog(const std::string& path, const std::string& line);

}  // namespace hysmi
