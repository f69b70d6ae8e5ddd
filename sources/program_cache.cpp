/*
 * Gets a process's program name and keeps the shared cache of such names.
 */
#include "sources/program_cache.h"

#include "sources/processes.h"

namespace kestu::sources {

std::optional<std::string> ReadProgram(procfs::Process& process) {
  auto args = process.CmdlineArgs();
  auto comm = process.Comm();
  // Either source alone is enough; an unreadable one is passed on as empty.
  if (!args && !comm) return std::nullopt;
  return ProgramName(args ? *args : std::vector<std::string>{}, comm ? *comm : "");
}

ProgramCache& Programs() {
  static ProgramCache programs;
  return programs;
}

}  // namespace kestu::sources
