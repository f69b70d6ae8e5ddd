#pragma once

// Basic authentication against bcrypt hashes. bcrypt costs tens of milliseconds by design, so
// credentials that passed once are remembered, keyed by a keyed hash of user and password (the
// password itself is never kept). Failures are never remembered: each one pays bcrypt again.

#include <array>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace web {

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

class BasicAuth {
 public:
  explicit BasicAuth(std::map<std::string, std::string> users);

  bool Enabled() const { return !users_.empty(); }
  // Whether an Authorization header value names a known user with the right password.
  bool Allows(std::string_view header);

 private:
  using Digest = std::array<unsigned char, 32>;
  Digest Key(const Credentials& credentials) const;

  const std::map<std::string, std::string> users_;
  std::array<unsigned char, 32> secret_{};
  bool cache_ = false;
  std::mutex mutex_;
  std::set<Digest> verified_;
};

}  // namespace web
