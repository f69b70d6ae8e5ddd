#pragma once

// Basic authentication against bcrypt hashes. bcrypt costs tens of milliseconds of a core by
// design, so that a flood of guesses cannot take every core, at most two checks run at a time,
// however many connections ask; and credentials checked once, right or wrong, are remembered
// by a keyed hash of user and password (the password itself is never kept), so that a client
// that repeats itself pays bcrypt once.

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
// scheme or a malformed value.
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

  bool Enabled() const { return !users_.empty(); }
  // Whether an Authorization header value names a known user with the right password. May wait
  // for a check slot.
  bool Allows(std::string_view header);

 private:
  using Digest = std::array<unsigned char, 32>;
  Digest Key(const Credentials& credentials) const;
  std::optional<bool> Remembered(const Digest& key);
  void Remember(const Digest& key, bool allowed);

  const std::map<std::string, std::string> users_;
  std::shared_ptr<CheckSlots> slots_;
  Check check_;
  std::array<unsigned char, 32> secret_{};
  bool cache_ = false;
  std::mutex mutex_;
  std::set<Digest> verified_, refused_;
};

}  // namespace kestu::web
