#pragma once

// Search of the command search path for an executable file.

#include <string>
#include <string_view>
#include <utility>

namespace kestu::utils {

// Whether an executable file called `name` lies in a directory of PATH (unset or empty PATH:
// "/bin:/sbin:/usr/bin:/usr/sbin:/usr/local/bin"), and its path; empty when none is found.
// Spaces in PATH are removed. A regular file counts when any of its three execute bits is set,
// whether or not this user may run it; one this user may run comes before one that only
// others may. The search is the one that starts programs (exec::FindCommand).
std::pair<bool, std::string> DetectCmd(std::string_view name);

// Where a command of that name lies on PATH, searched as DetectCmd searches it, for telling a
// user why it cannot be run.
struct CommandLocation {
  enum class State {
    Missing,        // no regular file of that name on PATH
    NotExecutable,  // a regular file without any execute bit
    NotRunnable,    // an execute bit, but only for others
    Runnable,
  };
  State state = State::Missing;
  std::string path;  // the file found, cleaned; empty when Missing
};
CommandLocation LocateCmd(std::string_view name);

// `path` cleaned lexically: repeated and trailing slashes, "." and resolvable ".." removed;
// "." for an empty result.
std::string cleanPath(std::string_view path);

}  // namespace kestu::utils
