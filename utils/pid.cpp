/*
 * Lists the pids through a procfs reader, then opens each process and compares its first argument.
 */
#include "utils/pid.h"

namespace kestu::utils {

std::expected<std::vector<int32_t>, std::string> GetProcessByName(std::string_view name) {
  return GetProcessByName(name, procfs::Reader());
}

std::expected<std::vector<int32_t>, std::string> GetProcessByName(std::string_view name,
                                                                  const procfs::Reader& reader) {
  auto pids = reader.Pids();
  if (!pids) return std::unexpected(pids.error());
  std::vector<int32_t> found;
  for (int32_t pid : *pids) {
    auto process = reader.Open(pid);
    // A process may exit between the listing and this open, so a failure skips it and the search
    // goes on.
    if (!process) continue;
    auto args = process->CmdlineArgs();
    if (args && !args->empty() && args->front() == name) found.push_back(pid);
  }
  return found;
}

}  // namespace kestu::utils
