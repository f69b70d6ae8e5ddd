#pragma once

// Account names by uid, one cache for the whole program. Each answer, a name or a miss, is kept
// for a while, so a refresh that lists many processes consults the account database once per
// user, and a renamed or new account is seen within a minute.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace kestu::sources {

class UserNames {
 public:
  using Clock = std::chrono::steady_clock;
  using Lookup = std::function<std::expected<std::string, std::string>(uint32_t)>;

  // `lookup` consults the account database (by default the system's); its answers are kept
  // for `keep`.
  explicit UserNames(Lookup lookup = {}, Clock::duration keep = std::chrono::minutes(1));

  // The account name of `uid`, cleaned for a terminal; empty when no account has that uid.
  // Safe for use from several threads.
  std::string Of(uint32_t uid);

 private:
  struct Answer {
    std::string name;
    Clock::time_point at;
  };

  Lookup lookup_;
  Clock::duration keep_;
  std::mutex mu_;
  std::map<uint32_t, Answer> answers_;
};

// The program's one cache.
UserNames& Users();

}  // namespace kestu::sources
