#pragma once

// The accounts of the passwd database, with the NIS passwd map where a NIS client runs, held in
// a process-wide cache by uid.

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lib/procfs/reader.h"

namespace kestu::utils {

struct SysUser {
  std::string Name;
  int64_t Uid = 0;
  int64_t Gid = 0;
  bool IsSystemUser = false;
  std::string HomeDir;
  std::string Shell;
  std::string GECOS;
  bool operator==(const SysUser&) const = default;
};

// Accounts by uid. Records are immutable once stored: a caller may keep the one it got while a
// reload replaces the entry. Entries are added or replaced, never removed.
//
// A uid that no source had is kept as a miss for `missKept`: until then its lookups reload
// nothing, while a reload that another uid's miss brings about still finds its account.
class SysUserMap {
 public:
  using Clock = std::chrono::steady_clock;
  explicit SysUserMap(Clock::duration missKept = std::chrono::minutes(1)) : missKept_(missKept) {}

  std::shared_ptr<const SysUser> Load(int64_t uid) const;
  void Store(int64_t uid, std::shared_ptr<const SysUser> user);
  // Whether `uid` missed less than `missKept` ago.
  bool Missed(int64_t uid) const;
  void StoreMiss(int64_t uid);

 private:
  Clock::duration missKept_;
  mutable std::shared_mutex lock_;
  std::map<int64_t, std::shared_ptr<const SysUser>> users_;
  std::map<int64_t, Clock::time_point> misses_;
};

// The process-wide cache, empty until the first lookup fills it.
SysUserMap& SysUserInfo();

// Where the accounts and the processes are read; the defaults are the host's.
struct AccountSources {
  std::string PasswdPath = "/etc/passwd";
  procfs::Reader Proc;
};

// Parses passwd text: lines of exactly seven ":"-separated fields, others skipped. A uid or gid
// that is not a decimal integer fails the whole text.
std::expected<std::vector<SysUser>, std::string> parseSysUser(std::string_view text);

// NIS is in use when a "ypbind" is installed on PATH and a process runs with that first argument.
std::expected<bool, std::string> detectNis();
std::expected<bool, std::string> detectNis(const procfs::Reader& proc);

// The NIS passwd map through "ypcat passwd"; empty when "ypcat" is not installed.
std::expected<std::vector<SysUser>, std::string> GetNisUsers();

// Reloads every account into the cache; the passwd file's record wins over NIS for a uid. An
// unreadable or unparsable passwd file stores nothing and is not an error.
std::optional<std::string> GetSysUsers();
std::optional<std::string> GetSysUsers(SysUserMap& cache, const AccountSources& sources);

// The account of `uid` from the cache, reloading on a miss that is not kept yet; a null record
// when no source has it.
std::expected<std::shared_ptr<const SysUser>, std::string> GetSysUserById(int64_t uid);
std::expected<std::shared_ptr<const SysUser>, std::string> GetSysUserById(
    int64_t uid, SysUserMap& cache, const AccountSources& sources);

}  // namespace kestu::utils
