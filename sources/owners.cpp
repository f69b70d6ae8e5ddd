/*
 * Supplies the owner reader and the shared cache.
 */
#include "sources/owners.h"

namespace kestu::sources {

std::optional<uint32_t> ReadOwner(procfs::Process& process) {
  auto uid = process.Uid();
  return uid ? std::optional<uint32_t>(*uid) : std::nullopt;
}

ProcessOwners& Owners() {
  // Built on the first call, once even among threads.
  static ProcessOwners owners;
  return owners;
}

}  // namespace kestu::sources
