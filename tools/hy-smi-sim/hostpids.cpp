/*
 * Lists the numeric entries of a proc folder in ascending order, splits them by owner and fills
 * the wanted count from ordinary users before the rest. The final step repeats the chosen list to
 * the exact length, and the same helper serves pids given explicitly.
 */
#include "tools/hy-smi-sim/hostpids.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace hysmi {
namespace {

constexpr uid_t kFirstUserUid = 1000;

std::vector<int64_t> numericEntries(const std::string& root) {
  std::vector<int64_t> pids;
  DIR* dir = ::opendir(root.c_str());
  if (dir == nullptr) return pids;
  while (const dirent* e = ::readdir(dir)) {
    const char* name = e->d_name;
    const char* end = name + std::char_traits<char>::length(name);
    int64_t pid = 0;
    auto [ptr, ec] = std::from_chars(name, end, pid);
    // The whole name must be a number, so "self" and "12a" are dropped.
    if (ec == std::errc() && ptr == end && pid > 0) pids.push_back(pid);
  }
  ::closedir(dir);
  // readdir promises no order; taking the lowest pids depends on this sort.
  std::sort(pids.begin(), pids.end());
  return pids;
}

// Kernel threads and zombies have an empty command line.
bool hasCommandLine(const std::string& dir) {
  int fd = ::open((dir + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Reading a byte is the test because proc files report a size of zero even when they have
  // content.
  char c = 0;
  ssize_t n = ::read(fd, &c, 1);
  ::close(fd);
  return n == 1;
}

}  // namespace

// Pids 5 and 7 with `want` 5 give 5, 7, 5, 7, 5; an empty list stays empty.
std::vector<int64_t> RepeatTo(const std::vector<int64_t>& pids, size_t want) {
  std::vector<int64_t> out;
  if (pids.empty()) return out;
  out.reserve(want);
  for (size_t i = 0; i < want; ++i) out.push_back(pids[i % pids.size()]);
  return out;
}

std::vector<int64_t> ChooseHostPids(const std::string& procRoot, size_t want) {
  if (want == 0) return {};
  std::vector<int64_t> users, others;
  for (int64_t pid : numericEntries(procRoot)) {
    // Pids come in ascending order, so enough users found here are the lowest ones, and no others
    // are needed.
    if (users.size() >= want) break;
    std::string dir = procRoot + "/" + std::to_string(pid);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) continue;  // ended meanwhile
    bool isUser = st.st_uid >= kFirstUserUid;
    // Spares opening the command line of a process that could not be chosen any more.
    if (!isUser && others.size() >= want) continue;
    if (!hasCommandLine(dir)) continue;
    (isUser ? users : others).push_back(pid);
  }
  std::vector<int64_t> chosen = users;
  for (size_t i = 0; i < others.size() && chosen.size() < want; ++i) chosen.push_back(others[i]);
  std::sort(chosen.begin(), chosen.end());
  if (chosen.empty()) chosen.push_back(1);
  return RepeatTo(chosen, want);
}

}  // namespace hysmi
