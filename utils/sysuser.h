#pragma once

// Account names by uid, one service for the whole program: kestu's own user, its USER column
// and the exporter's user label all ask it. It asks the system's account database (the passwd
// file, NIS, LDAP, whatever the host's name service lists) and keeps each answer a while, so a
// refresh that lists many processes asks once per user.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace kestu::utils {

// What the account database says of `uid`: its name, nothing when no account has it, or why it
// could not be asked.
using AccountLookup =
    std::function<std::expected<std::optional<std::string>, std::string>(uint32_t)>;

// The system's account database.
std::expected<std::optional<std::string>, std::string> LookupAccount(uint32_t uid);

class AccountNames {
 public:
  using Clock = std::chrono::steady_clock;

  // A name and a miss are kept for `keep`; a failed lookup for `keepFailure`, apart from both,
  // so a name service that is down is asked again soon and never cached as an answer.
  explicit AccountNames(AccountLookup lookup = LookupAccount,
                        Clock::duration keep = std::chrono::minutes(1),
                        Clock::duration keepFailure = std::chrono::seconds(5));

  // The account name of `uid`, cleaned for a terminal; the uid in decimal when no account has
  // it or the database could not be asked, as ps and top show it. Safe for use from several
  // threads: the lock is held around the map only, never while the database is asked.
  std::string NameOf(uint32_t uid);

 private:
  struct Answer {
    std::optional<std::string> name;  // nothing: no account, or a failure
    bool failed = false;
    Clock::time_point at;
  };

  AccountLookup lookup_;
  Clock::duration keep_;
  Clock::duration keepFailure_;
  std::mutex mu_;
  std::map<uint32_t, Answer> answers_;
};

// The program's one service.
AccountNames& Accounts();

}  // namespace kestu::utils
