/*
 * Derives a process's program name from its first argument and kernel name, and holds the shared
 * cache that calls this reader.
 */
#include "sources/program_cache.h"

#include "sources/processes.h"

namespace kestu::sources {

std::optional<std::string> ReadProgram(procfs::Process& process) {
  auto first = process.FirstArgument();
  auto comm = process.Comm();
  if (!first && !comm) return std::nullopt;
  // An unreadable source counts as empty, so with no first argument a comm of "x" gives "x".
  return ProgramName(first ? *first : "", comm ? *comm : "");
}

ProgramCache& Programs() {
  // Built on the first call, once even if threads race.
  static ProgramCache programs;
  return programs;
}

}  // namespace kestu::sources
