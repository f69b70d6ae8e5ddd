/*
 * Decides whether an Authorization header names a known user with the right password. Allows
 * decodes the header, turns user and password into a keyed digest and looks for it among the
 * remembered answers; on a miss it takes a slot, looks again, and then runs the slow check and
 * stores the result. `mutex_` guards the two remembered sets and is not held during a check, while
 * the slots have a lock of their own. The users, the key and the cache switch do not change after
 * construction, so they are read without a lock.
 */
#include "lib/web/basic_auth.h"

#include <crypt.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <memory>

namespace kestu::web {
namespace {

// Checked against when the user is unknown, so that the answer takes as long as for a known
// user with a wrong password and does not tell which names exist.
constexpr const char* kDummyHash = "$2y$10$QOauhQNbBCuQDKes6eFzPeMqBSjb7Mr5DUmpZ/VcEd00UAV/LDeSi";

// Remembered credentials beyond this are forgotten all at once (the good and the bad apart); a
// well-behaved client uses one.
constexpr std::size_t kMaxVerified = 1024;

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int pad = 0;
    unsigned bits = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      // Padding counts only in the last group, as its fourth character or as its third and fourth.
      // In "YW=x" the "=" falls through to Base64Value, which gives -1, and the text is refused.
      if (c == '=' && last && j >= 2 && (j == 3 || text[i + 3] == '=')) {
        ++pad;
        bits <<= 6;
        continue;
      }
      int v = Base64Value(c);
      if (v < 0 || pad > 0) return std::nullopt;
      bits = (bits << 6) | static_cast<unsigned>(v);
    }
    // Four characters make 24 bits, and each "=" takes one byte off the end. "YTo=" gives 0x613A00
    // with one pad, so the bytes 0x61 and 0x3A, "a:", are kept.
    out.push_back(static_cast<char>((bits >> 16) & 0xff));
    if (pad < 2) out.push_back(static_cast<char>((bits >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(bits & 0xff));
  }
  return out;
}

bool EqualInConstantTime(std::string_view a, std::string_view b) {
  // Unequal lengths settle the answer here, but the loop still runs over the common part and does
  // not stop at a difference.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return diff == 0;
}

// The optional white space that HTTP allows around a header's value and between its words:
// space and tab, nothing else.
bool IsOptionalWhiteSpace(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<Credentials> DecodeBasicAuth(std::string_view header) {
  while (!header.empty() && IsOptionalWhiteSpace(header.front())) header.remove_prefix(1);
  while (!header.empty() && IsOptionalWhiteSpace(header.back())) header.remove_suffix(1);
  constexpr std::string_view kScheme = "basic";
  // The length test comes first so that the index is in range; the separator test refuses
  // "Basicx".
  if (header.size() <= kScheme.size() || !IsOptionalWhiteSpace(header[kScheme.size()]))
    return std::nullopt;
  // Setting bit 0x20 lowers an ASCII capital, so the scheme matches in any case.
  for (std::size_t i = 0; i < kScheme.size(); ++i)
    if ((header[i] | 0x20) != kScheme[i]) return std::nullopt;
  header.remove_prefix(kScheme.size());
  while (!header.empty() && IsOptionalWhiteSpace(header.front())) header.remove_prefix(1);
  auto decoded = DecodeBase64(header);
  if (!decoded) return std::nullopt;
  // The first colon divides the two, so a password may hold colons and a user name cannot: "a:b:c"
  // is user "a" with password "b:c".
  auto colon = decoded->find(':');
  if (colon == std::string::npos || decoded->find('\0') != std::string::npos) return std::nullopt;
  return Credentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

bool CheckPassword(const std::string& password, const std::string& hash) {
  // The result of crypt_r lies inside this block, so it must live until the comparison is done.
  // make_unique also zeroes it, as crypt_r needs before its first use.
  auto data = std::make_unique<crypt_data>();
  const char* computed = crypt_r(password.c_str(), hash.c_str(), data.get());
  // libxcrypt answers a failure with a text starting with "*", which never equals a hash.
  return computed != nullptr && computed[0] != '*' && EqualInConstantTime(computed, hash);
}

void CheckSlots::Acquire() {
  std::unique_lock lock(mutex_);
  // The condition is tested again after each wake-up, since another thread may have taken the slot
  // first.
  freed_.wait(lock, [&] { return free_ > 0; });
  --free_;
}

void CheckSlots::Release() {
  {
    std::lock_guard lock(mutex_);
    ++free_;
  }
  // One slot came free, so one waiter is enough; the lock is already released, so that waiter need
  // not block on it.
  freed_.notify_one();
}

BasicAuth::BasicAuth(std::map<std::string, std::string> users, std::shared_ptr<CheckSlots> slots,
                     Check check)
    : users_(std::move(users)),
      slots_(slots ? std::move(slots) : std::make_shared<CheckSlots>(kMaxPasswordChecks)),
      check_(std::move(check)) {
  // Without a random key the cache's entries could be tested offline: then go without it.
  cache_ = gnutls_rnd(GNUTLS_RND_KEY, secret_.data(), secret_.size()) == 0;
}

// The key must come along with the remembered digests: under another key the same credentials
// would give other digests and nothing would be found.
BasicAuth::BasicAuth(std::map<std::string, std::string> users, BasicAuth& previous)
    : users_(std::move(users)),
      slots_(previous.slots_),
      check_(previous.check_),
      secret_(previous.secret_),
      cache_(previous.cache_) {
  // `previous` may still be answering requests. The new object is not shared yet, so its own lock
  // is not needed.
  std::lock_guard lock(previous.mutex_);
  for (auto [kept, from] :
       {std::pair{&verified_, &previous.verified_}, std::pair{&refused_, &previous.refused_}}) {
    for (const auto& [user, keys] : from->by_user) {
      // An unknown user has the dummy hash in both lists and is kept. A user who was added or
      // removed has it in one of them, so those answers are dropped.
      if (HashOf(user) != previous.HashOf(user)) continue;
      kept->by_user.emplace(user, keys);
      kept->size += keys.size();
    }
  }
}

const std::string& BasicAuth::HashOf(const std::string& user) const {
  static const std::string kUnknown = kDummyHash;
  auto it = users_.find(user);
  return it != users_.end() ? it->second : kUnknown;
}

BasicAuth::Digest BasicAuth::Key(const Credentials& credentials) const {
  std::string message = credentials.user;
  // The NUL keeps user and password apart: without it "ab" with "c" and "a" with "bc" would share
  // a key. DecodeBasicAuth lets no NUL through in either.
  message.push_back('\0');
  message += credentials.password;
  Digest digest{};
  gnutls_hmac_fast(GNUTLS_MAC_SHA256, secret_.data(), secret_.size(), message.data(),
                   message.size(), digest.data());
  return digest;
}

// Nothing means the credentials were not checked yet, while false means they were checked and
// refused. Takes `mutex_` itself, so a caller must not hold it.
std::optional<bool> BasicAuth::Recall(const Credentials& credentials, const Digest& key) {
  if (!cache_) return std::nullopt;
  std::lock_guard lock(mutex_);
  for (auto [kept, answer] : {std::pair{&verified_, true}, std::pair{&refused_, false}}) {
    auto it = kept->by_user.find(credentials.user);
    if (it != kept->by_user.end() && it->second.contains(key)) return answer;
  }
  return std::nullopt;
}

void BasicAuth::Remember(const Credentials& credentials, const Digest& key, bool allowed) {
  if (!cache_) return;
  std::lock_guard lock(mutex_);
  Remembered& kept = allowed ? verified_ : refused_;
  // Emptying resets the count along with the map, and the other set keeps its entries.
  if (kept.size >= kMaxVerified) kept = {};
  // `size` counts digests over all users, so one that is already present adds nothing.
  kept.size += kept.by_user[credentials.user].insert(key).second ? 1 : 0;
}

bool BasicAuth::Allows(std::string_view header) {
  auto credentials = DecodeBasicAuth(header);
  if (!credentials) return false;
  Digest key = Key(*credentials);
  if (auto known = Recall(*credentials, key)) return *known;
  slots_->Acquire();
  // Whoever held the slot before may have checked these very credentials.
  std::optional<bool> allowed = Recall(*credentials, key);
  if (!allowed) {
    bool known = users_.contains(credentials->user);
    // The check stands before `known` on purpose: the other way round, && would skip it for an
    // unknown user and the quick answer would show that the name does not exist.
    allowed = check_(credentials->password, HashOf(credentials->user)) && known;
    Remember(*credentials, key, *allowed);
  }
  slots_->Release();
  return *allowed;
}

}  // namespace kestu::web
