#pragma once

// Basic authentication against bcrypt hashes. bcrypt costs tens of milliseconds of a core by
// design, so that a flood of guesses cannot take every core, at most two checks run at a time,
// however many connections ask; and credentials checked once, right or wrong, are remembered
// by a keyed hash of user and password (the password itself is never kept), so that a client
// that repeats itself pays bcrypt once. A reloaded user list keeps what was remembered of each
// user whose hash it did not change: a right password is not sent back behind a flood of
// guesses by every reload.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kestu::web {

struct Credentials {
  std::string user;
  std::string password;
};

// The user and password of an "Authorization: Basic ..." header value; nothing for any other
// scheme, a malformed value, or one whose user or password holds a NUL byte (crypt(3) would
// read the password only up to it).
std::optional<Credentials> DecodeBasicAuth(std::string_view header);

// Whether `password` hashes to `hash` (a crypt(3) hash such as bcrypt's "$2y$..."), compared in
// constant time.
bool CheckPassword(const std::string& password, const std::string& hash);

// Lets at most `limit` password checks run at once; shared by every BasicAuth of a server, so
// that a reloaded user list does not add slots.
class CheckSlots {
 public:
  explicit CheckSlots(unsigned limit) : free_(limit) {}
  void Acquire();
  void Release();

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  unsigned free_;
};

inline constexpr unsigned kMaxPasswordChecks = 2;

class BasicAuth {
 public:
  using Check = std::function<bool(const std::string& password, const std::string& hash)>;

  explicit BasicAuth(std::map<std::string, std::string> users,
                     std::shared_ptr<CheckSlots> slots = nullptr, Check check = CheckPassword);
  // A new user list that shares the slots, the check and the key of `previous`, and keeps
  // what `previous` remembered of each user whose hash is the same in both lists (an unknown
  // user counts as one with the same hash in both, as long as it stays unknown).
  BasicAuth(std::map<std::string, std::string> users, BasicAuth& previous);

  bool Enabled() const { return !users_.empty(); }
  // Whether an Authorization header value names a known user with the right password. May wait
  // for a check slot.
  bool Allows(std::string_view header);

 private:
  using Digest = std::array<unsigned char, 32>;
  // What was remembered, by user name, so that a reload can tell whose entries stay valid.
  struct Remembered {
    std::map<std::string, std::set<Digest>> by_user;
    std::size_t size = 0;
  };
  Digest Key(const Credentials& credentials) const;
  std::optional<bool> Recall(const Credentials& credentials, const Digest& key);
  void Remember(const Credentials& credentials, const Digest& key, bool allowed);
  const std::string& HashOf(const std::string& user) const;

  const std::map<std::string, std::string> users_;
  std::shared_ptr<CheckSlots> slots_;
  Check check_;
  std::array<unsigned char, 32> secret_{};
  bool cache_ = false;
  std::mutex mutex_;
  Remembered verified_, refused_;
};

}  // namespace kestu::web
