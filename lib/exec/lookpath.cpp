#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "lib/exec/errors.h"
#include "lib/exec/exec.h"
#include "lib/text/split.h"

namespace kestu::exec {

namespace {

// 0 when `path` names an executable regular file, otherwise the reason as an errno value.
int ExecutableError(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) return EACCES;
  return 0;
}

// A regular file with at least one of its three execute bits set, for whoever may run it.
bool IsCommandFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

}  // namespace

std::expected<void, std::string> CheckRunnable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(ErrnoText(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected("a directory, not a program");
  if (!S_ISREG(st.st_mode)) return std::unexpected("not a regular file");
  if (::access(path.c_str(), X_OK) != 0) return std::unexpected("this user may not run it");
  return {};
}

std::optional<FoundCommand> FindCommand(std::string_view name, std::string_view dirs) {
  std::optional<FoundCommand> denied;
  for (std::string_view dir : text::Split(dirs, ':')) {
    // An empty directory stands for the working directory: the bare name is relative to it.
    std::string candidate =
        dir.empty() ? std::string(name) : std::string(dir) + "/" + std::string(name);
    if (!IsCommandFile(candidate)) continue;
    if (::access(candidate.c_str(), X_OK) == 0) return FoundCommand{candidate, true};
    if (!denied) denied = FoundCommand{candidate, false};
  }
  return denied;
}

std::expected<std::string, std::string> LookPath(std::string_view name) {
  const std::string quoted = "exec: \"" + std::string(name) + "\": ";
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    if (int err = ExecutableError(path); err != 0) return std::unexpected(quoted + ErrnoText(err));
    return path;
  }
  const char* env = std::getenv("PATH");
  std::string_view dirs = env != nullptr ? env : "";
  if (name.empty() || dirs.empty())
    return std::unexpected(quoted + "executable file not found in $PATH");
  auto found = FindCommand(name, dirs);
  if (!found) return std::unexpected(quoted + "executable file not found in $PATH");
  // On PATH, but only for other users: say so, or the fix sought would be the wrong one.
  if (!found->runnable) return std::unexpected(quoted + found->path + ": " + ErrnoText(EACCES));
  return found->path;
}

}  // namespace kestu::exec
