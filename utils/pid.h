#pragma once

// Search of the process table by a process's first command-line argument.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "lib/procfs/reader.h"

namespace kestu::utils {

// The pids of every process whose first argument is exactly `name` (a process started by its
// full path does not match a bare name). Processes without a readable command line, such as
// kernel threads, are skipped; the error is that of listing the processes.
std::expected<std::vector<int32_t>, std::string> GetProcessByName(std::string_view name);
std::expected<std::vector<int32_t>, std::string> GetProcessByName(std::string_view name,
                                                                  const procfs::Reader& reader);

}  // namespace kestu::utils
