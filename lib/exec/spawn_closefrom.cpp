/*
 * Queues spawn actions that close the child's descriptors from `lowest` up; nothing is closed in
 * this process. Without the single closefrom action, the open descriptors are listed from /proc,
 * or probed by number if that fails, and those an exec would keep get a close each.
 */
#include "lib/exec/spawn_closefrom.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace kestu::exec {

#if !KESTU_HAVE_SPAWN_CLOSEFROM
namespace {

// F_GETFD fails on a number that is not open, so such a number counts as not leaking.
bool LeaksAtExec(int fd) {
  int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && (flags & FD_CLOEXEC) == 0;
}

// Without /proc every possible descriptor is asked, up to the limit (at most 65536 of them).
void AddCloseEachUpToLimit(posix_spawn_file_actions_t* actions, int lowest) {
  rlimit limit{};
  // Stands when the limit cannot be read or is infinite.
  rlim_t top = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    top = limit.rlim_cur;
  top = std::min<rlim_t>(top, 65536);
  for (int fd = lowest; static_cast<rlim_t>(fd) < top; ++fd) {
    if (LeaksAtExec(fd)) posix_spawn_file_actions_addclose(actions, fd);
  }
}

void AddCloseEachOpen(posix_spawn_file_actions_t* actions, int lowest) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) {
    AddCloseEachUpToLimit(actions, lowest);
    return;
  }
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    int fd = -1;
    const char* name = entry->d_name;
    auto [end, ec] = std::from_chars(name, name + std::strlen(name), fd);
    // Skips "." and "..", which do not parse as numbers, and the listing's own descriptor, gone
    // after closedir.
    if (ec != std::errc() || *end != '\0' || fd < lowest || fd == own) continue;
    if (LeaksAtExec(fd)) posix_spawn_file_actions_addclose(actions, fd);
  }
  ::closedir(dir);
}

}  // namespace
#endif

// Actions run in the order added, so dup2 calls from descriptors at or above `lowest` must be
// queued first.
void AddCloseFrom(posix_spawn_file_actions_t* actions, int lowest) {
#if KESTU_HAVE_SPAWN_CLOSEFROM
  posix_spawn_file_actions_addclosefrom_np(actions, lowest);
#else
  AddCloseEachOpen(actions, lowest);
#endif
}

}  // namespace kestu::exec
