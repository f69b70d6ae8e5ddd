/*
 * Reads host-wide figures from files under a root directory, passes their text to the parsers and
 * opens per-process handles. ReadFile turns failed system calls into error text that the methods
 * hand on unchanged. Swap, and LoadAvg when its file is unreadable, ask the running kernel
 * instead, whatever tree the root names. Copies of a reader, including the one inside each
 * Process, share one boot time cache.
 */
#include "lib/procfs/reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "lib/text/syserror.h"

namespace kestu::procfs {

// `mu` guards `btime`, which stays empty until a boot time has been parsed.
struct Reader::BootCache {
  std::mutex mu;
  std::optional<int64_t> btime;
};

Config HostConfig() {
  Config c;
  // sysconf returns -1 when it has no value; the defaults in Config then stand.
  if (long ticks = sysconf(_SC_CLK_TCK); ticks > 0) c.clock_ticks = ticks;
  if (long page = sysconf(_SC_PAGESIZE); page > 0) c.page_size = page;
  return c;
}

const std::string& DefaultRoot() {
  // The lambda runs once, even with concurrent first callers, so later changes to HOST_PROC have
  // no effect. An empty variable counts as unset.
  static const std::string root = [] {
    const char* env = std::getenv("HOST_PROC");
    return std::string(env != nullptr && *env != '\0' ? env : "/proc");
  }();
  return root;
}

std::expected<std::string, std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("open " + path + ": " + text::ErrnoText(errno));
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal interrupted the call before any data arrived, so the read is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The message is built before close, which may overwrite errno. Text read so far is dropped,
      // so callers never get a partial file.
      std::string err = "read " + path + ": " + text::ErrnoText(errno);
      ::close(fd);
      return std::unexpected(err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Reader::Reader() : Reader(DefaultRoot()) {}

Reader::Reader(std::string root, Config config)
    : root_(std::move(root)), config_(config), boot_(std::make_shared<BootCache>()) {}

namespace {

std::expected<struct sysinfo, std::string> KernelSysinfo() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0)
    return std::unexpected(std::string("sysinfo: ") + text::ErrnoText(errno));
  return info;
}

}  // namespace

std::expected<LoadAverages, std::string> Reader::LoadAvg() const {
  // Only an unreadable file leads to the kernel call; text that was read is left to the parser,
  // whatever it returns.
  if (auto text = ReadFile(root_ + "/loadavg")) {
    return ParseLoadAvg(*text);
  }
  auto info = KernelSysinfo();
  if (!info) return std::unexpected(info.error());
  // sysinfo gives loads as integers with 16 fractional bits, so 32768 means 0.5.
  constexpr double kScale = 65536.0;
  auto load = [&](int i) { return static_cast<double>(info->loads[i]) / kScale; };
  return LoadAverages{load(0), load(1), load(2)};
}

std::expected<CPUTimes, std::string> Reader::TotalCPUTimes() const {
  auto text = ReadFile(root_ + "/stat");
  if (!text) return std::unexpected(text.error());
  return ParseCPUTimes(*text, config_.clock_ticks);
}

std::expected<MemInfo, std::string> Reader::Memory() const {
  auto text = ReadFile(root_ + "/meminfo");
  if (!text) return std::unexpected(text.error());
  return ParseMemInfo(*text);
}

std::expected<SwapInfo, std::string> Reader::Swap() const {
  auto info = KernelSysinfo();
  if (!info) return std::unexpected(info.error());
  // A unit of 0 is taken as one byte, since multiplying by it would report no swap at all.
  uint64_t unit = info->mem_unit == 0 ? 1 : info->mem_unit;
  return SwapInfo{static_cast<uint64_t>(info->totalswap) * unit,
                  static_cast<uint64_t>(info->freeswap) * unit};
}

std::expected<int64_t, std::string> Reader::BootTime() const {
  // The lock is held across the read, so concurrent first callers wait and then find the value
  // instead of reading too.
  std::lock_guard lock(boot_->mu);
  if (const std::optional<int64_t>& known = boot_->btime) return *known;
  auto text = ReadFile(root_ + "/stat");
  if (!text) return std::unexpected(text.error());
  auto btime = ParseBootTime(*text);
  // Only a success is remembered; after a failure the next call tries again.
  if (btime) boot_->btime = *btime;
  return btime;
}

std::expected<std::vector<int32_t>, std::string> Reader::Pids() const {
  DIR* dir = ::opendir(root_.c_str());
  if (dir == nullptr) return std::unexpected("open " + root_ + ": " + text::ErrnoText(errno));
  std::vector<int32_t> pids;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    int32_t pid = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // The whole name must be a positive number that fits: "self" fails to parse, "42x" leaves a
    // rest, and an oversized number sets `ec`.
    if (ec == std::errc{} && end == name.data() + name.size() && pid > 0) pids.push_back(pid);
  }
  ::closedir(dir);
  // readdir promises no order, and callers may binary-search the result.
  std::sort(pids.begin(), pids.end());
  return pids;
}

std::expected<Process, std::string> Reader::Open(int32_t pid) const {
  std::string dir = root_ + "/" + std::to_string(pid);
  struct stat st {};
  // Checks only that the directory is there. The process can still exit afterwards, in which case
  // its accessors return errors.
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected("process " + std::to_string(pid) + " does not exist");
  }
  return Process(*this, pid);
}

}  // namespace kestu::procfs
