/*
 * Finds accounts by uid in a cache and, on a miss, reloads all of them from NIS, where it is in
 * use, and the passwd file. GetSysUserById drives this: it tries the stored records, then the kept
 * misses, then reloads and looks again, noting a miss if the uid is still absent. Records and
 * misses are two maps under one lock, which is not held during a reload, so several threads may
 * reload at once.
 */
#include "utils/sysuser.h"

#include <mutex>

#include "lib/exec/exec.h"
#include "lib/text/number.h"
#include "lib/text/sanitize.h"
#include "lib/text/space.h"
#include "lib/text/split.h"
#include "utils/cmd.h"
#include "utils/pid.h"

namespace kestu::utils {

std::shared_ptr<const SysUser> SysUserMap::Load(int64_t uid) const {
  // A shared lock lets lookups run side by side; the returned shared_ptr keeps the record alive
  // after the lock is released.
  std::shared_lock lock(lock_);
  auto it = users_.find(uid);
  return it == users_.end() ? nullptr : it->second;
}

void SysUserMap::Store(int64_t uid, std::shared_ptr<const SysUser> user) {
  std::unique_lock lock(lock_);
  users_[uid] = std::move(user);
}

bool SysUserMap::Missed(int64_t uid) const {
  std::shared_lock lock(lock_);
  auto it = misses_.find(uid);
  // The comparison is strict, so with a missKept of 0 no miss is ever kept.
  return it != misses_.end() && Clock::now() - it->second < missKept_;
}

void SysUserMap::StoreMiss(int64_t uid) {
  std::unique_lock lock(lock_);
  misses_[uid] = Clock::now();
}

SysUserMap& SysUserInfo() {
  static SysUserMap cache;
  return cache;
}

std::expected<std::vector<SysUser>, std::string> parseSysUser(std::string_view text) {
  std::vector<SysUser> users;
  for (std::string_view line : text::Split(text::TrimChar(text, '\n'), '\n')) {
    auto f = text::Split(line, ':');
    // The field count is checked before the numbers, so blank lines and ordinary comments drop out
    // here instead of failing the parse.
    if (f.size() != 7) continue;
    auto uid = text::ParseInt64(text::TrimAsciiSpace(f[2]));
    if (!uid) return std::unexpected(uid.error());
    auto gid = text::ParseInt64(text::TrimAsciiSpace(f[3]));
    if (!gid) return std::unexpected(gid.error());
    SysUser u;
    u.Name = text::Sanitize(text::TrimAsciiSpace(f[0]));
    u.Uid = *uid;
    u.Gid = *gid;
    // Negative uids fall below the limit too: 999 and -2 are system users, 1000 is not.
    u.IsSystemUser = *uid < 1000;
    u.GECOS = std::string(f[4]);
    u.HomeDir = std::string(text::TrimAsciiSpace(f[5]));
    u.Shell = std::string(text::TrimAsciiSpace(f[6]));
    users.push_back(std::move(u));
  }
  return users;
}

std::expected<bool, std::string> detectNis() { return detectNis(procfs::Reader()); }

std::expected<bool, std::string> detectNis(const procfs::Reader& proc) {
  // Checked first so that a host without ypbind needs no process listing and cannot fail on one.
  if (!DetectCmd("ypbind").first) return false;
  auto running = GetProcessByName("ypbind", proc);
  if (!running) return std::unexpected(running.error());
  return !running->empty();
}

std::expected<std::vector<SysUser>, std::string> GetNisUsers() {
  auto [found, path] = DetectCmd("ypcat");
  if (!found) return std::vector<SysUser>{};
  auto out = exec::Run({path, "passwd"}, exec::Options{.capture = exec::Capture::StdoutOnly});
  if (!out) return std::unexpected(out.error());
  return parseSysUser(out->stdout_text);
}

std::optional<std::string> GetSysUsers() { return GetSysUsers(SysUserInfo(), AccountSources{}); }

std::optional<std::string> GetSysUsers(SysUserMap& cache, const AccountSources& sources) {
  auto nis = detectNis(sources.Proc);
  if (!nis) return nis.error();
  std::vector<SysUser> users;
  if (*nis) {
    // A failed NIS read is dropped, leaving users empty, so the local accounts still load.
    if (auto nisUsers = GetNisUsers()) users = std::move(*nisUsers);
  }
  auto text = procfs::ReadFile(sources.PasswdPath);
  if (!text) return std::nullopt;
  auto local = parseSysUser(*text);
  if (!local) return std::nullopt;
  // Local records go last because Store overwrites: if both sources have uid 3001, the local one
  // remains. Nothing is stored before both sources are read, so an early return leaves the cache
  // as it was.
  users.insert(users.end(), local->begin(), local->end());
  for (const auto& u : users) cache.Store(u.Uid, std::make_shared<const SysUser>(u));
  return std::nullopt;
}

std::expected<std::shared_ptr<const SysUser>, std::string> GetSysUserById(int64_t uid) {
  return GetSysUserById(uid, SysUserInfo(), AccountSources{});
}

std::expected<std::shared_ptr<const SysUser>, std::string> GetSysUserById(
    int64_t uid, SysUserMap& cache, const AccountSources& sources) {
  // Records are tried before misses, so an account that another uid's reload brought in is found
  // even while its own miss is fresh.
  if (auto hit = cache.Load(uid)) return hit;
  // A reload reads passwd, scans the processes for ypbind and may run ypcat: a uid without an
  // account, the program's own included, must not cost that on every host snapshot.
  if (cache.Missed(uid)) return nullptr;
  if (auto err = GetSysUsers(cache, sources)) return std::unexpected(*err);
  auto found = cache.Load(uid);
  if (!found) cache.StoreMiss(uid);
  return found;
}

}  // namespace kestu::utils
