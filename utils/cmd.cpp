/*
 * Finds a command on the search path and reports where it lies, as a lexically cleaned path. Both
 * lookups ask exec::FindCommand first, over the same directory string; only LocateCmd then walks
 * the directories itself, to explain a failed search.
 */
#include "utils/cmd.h"

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "lib/exec/exec.h"
#include "lib/text/split.h"

namespace kestu::utils {
namespace {

constexpr std::string_view kDefaultPath = "/bin:/sbin:/usr/bin:/usr/sbin:/usr/local/bin";

// PATH, or the default search path when it is unset or empty; spaces removed.
std::string searchPath() {
  const char* env = std::getenv("PATH");
  std::string dirs(env != nullptr && *env != '\0' ? std::string_view(env) : kDefaultPath);
  std::erase(dirs, ' ');
  return dirs;
}

}  // namespace

std::string cleanPath(std::string_view path) {
  bool rooted = path.starts_with('/');
  std::vector<std::string_view> kept;
  for (std::string_view part : text::Split(path, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // "/a/../../b" becomes "/b": the first ".." removes "a", the second has nothing to remove
      // and is dropped at the root. The relative "a/../../b" becomes "../b", and a ".." already
      // kept is never cancelled by a later one.
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(part);
      }
      continue;
    }
    kept.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  return out.empty() ? "." : out;
}

std::pair<bool, std::string> DetectCmd(std::string_view name) {
  auto found = exec::FindCommand(name, searchPath());
  if (!found) return {false, ""};
  return {true, cleanPath(found->path)};
}

CommandLocation LocateCmd(std::string_view name) {
  using State = CommandLocation::State;
  const std::string dirs = searchPath();
  if (auto found = exec::FindCommand(name, dirs))
    return {found->runnable ? State::Runnable : State::NotRunnable, cleanPath(found->path)};
  // An empty entry stands for the current directory, so the bare name is tried. The first regular
  // file in PATH order wins; stat follows links.
  for (std::string_view dir : text::Split(dirs, ':')) {
    const std::string candidate =
        dir.empty() ? std::string(name) : std::string(dir) + "/" + std::string(name);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      return {State::NotExecutable, cleanPath(candidate)};
  }
  return {};
}

}  // namespace kestu::utils
