#include "utils/cmd.h"

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "lib/text/split.h"

namespace kestu::utils {
namespace {

constexpr std::string_view kDefaultPath = "/bin:/sbin:/usr/bin:/usr/sbin:/usr/local/bin";

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return !S_ISDIR(st.st_mode) && (st.st_mode & 0111) != 0;
}

}  // namespace

std::string cleanPath(std::string_view path) {
  bool rooted = path.starts_with('/');
  std::vector<std::string_view> kept;
  for (std::string_view part : text::Split(path, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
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
  const char* env = std::getenv("PATH");
  std::string searchPath(env != nullptr && *env != '\0' ? std::string_view(env) : kDefaultPath);
  std::erase(searchPath, ' ');
  for (std::string_view dir : text::Split(searchPath, ':')) {
    std::string candidate =
        dir.empty() ? cleanPath(name) : cleanPath(std::string(dir) + "/" + std::string(name));
    if (isExecutableFile(candidate)) return {true, candidate};
  }
  return {false, ""};
}

}  // namespace kestu::utils
