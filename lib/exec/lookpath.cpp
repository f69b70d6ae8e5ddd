#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lib/exec/errors.h"
#include "lib/exec/exec.h"
#include "lib/text/split.h"

namespace exec {

namespace {

// 0 when `path` names an executable regular file, otherwise the reason as an errno value.
int ExecutableError(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) return EACCES;
  return 0;
}

}  // namespace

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
  for (std::string_view dir : text::Split(dirs, ':')) {
    // An empty entry of PATH stands for the working directory.
    std::string candidate = std::string(dir.empty() ? "." : dir) + "/" + std::string(name);
    if (ExecutableError(candidate) == 0) return candidate;
  }
  return std::unexpected(quoted + "executable file not found in $PATH");
}

}  // namespace exec
