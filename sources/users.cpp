/*
 * Answers uid queries from a mutex-guarded map, asking the lookup again once an answer's age
 * reaches keep_.
 */
#include "sources/users.h"

#include "lib/procfs/process.h"
#include "lib/text/sanitize.h"

namespace kestu::sources {

UserNames::UserNames(Lookup lookup, Clock::duration keep)
    : lookup_(lookup ? std::move(lookup) : Lookup(procfs::LookupUserName)), keep_(keep) {}

std::string UserNames::Of(uint32_t uid) {
  // Held during the lookup as well: threads that miss on the same uid together cause one call, the
  // others finding its answer.
  std::lock_guard lock(mu_);
  auto now = Clock::now();
  auto it = answers_.find(uid);
  if (it != answers_.end() && now - it->second.at < keep_) return it->second.name;
  std::string name = text::Sanitize(lookup_(uid).value_or(""));
  answers_[uid] = Answer{name, now};
  return name;
}

UserNames& Users() {
  static UserNames users;
  return users;
}

}  // namespace kestu::sources
