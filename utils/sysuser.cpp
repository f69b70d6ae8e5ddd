#include "utils/sysuser.h"

#include <pwd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "lib/text/sanitize.h"
#include "lib/text/syserror.h"

namespace kestu::utils {

std::expected<std::optional<std::string>, std::string> LookupAccount(uint32_t uid) {
  std::vector<char> buf(1024);
  for (;;) {
    passwd pw{};
    passwd* found = nullptr;
    const int rc = ::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found);
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    // Some name services say "no such account" with an error number instead of no record.
    if (rc == 0 || rc == ENOENT || rc == ESRCH) {
      if (found == nullptr) return std::nullopt;
      return std::string(pw.pw_name);
    }
    return std::unexpected(std::string("account lookup: ") + text::ErrnoText(rc));
  }
}

AccountNames::AccountNames(AccountLookup lookup, Clock::duration keep, Clock::duration keepFailure)
    : lookup_(std::move(lookup)), keep_(keep), keepFailure_(keepFailure) {}

std::string AccountNames::NameOf(uint32_t uid) {
  const auto now = Clock::now();
  {
    std::lock_guard lock(mu_);
    auto it = answers_.find(uid);
    if (it != answers_.end() && now - it->second.at < (it->second.failed ? keepFailure_ : keep_))
      return it->second.name.value_or(std::to_string(uid));
  }
  // Asked without the lock: a slow name service holds up only the callers of this uid. Two
  // callers of one uid may both ask; the later answer is kept.
  Answer answer{std::nullopt, false, now};
  if (auto found = lookup_(uid)) {
    if (*found) answer.name = text::Sanitize(**found);
  } else {
    answer.failed = true;
  }
  std::string shown = answer.name.value_or(std::to_string(uid));
  std::lock_guard lock(mu_);
  answers_[uid] = std::move(answer);
  return shown;
}

AccountNames& Accounts() {
  static AccountNames accounts;
  return accounts;
}

}  // namespace kestu::utils
