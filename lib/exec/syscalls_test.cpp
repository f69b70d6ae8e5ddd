// The child's life as seen at the system calls: this program defines kill, wait4, poll and
// posix_spawn itself, so the runner's calls reach these wrappers first. They pass each call on
// to the kernel and note which pids were reaped and signalled, or fail poll on request.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "lib/exec/exec.h"

namespace exec = kestu::exec;

namespace {

std::mutex calls_mu;
std::set<pid_t> reaped;
std::vector<pid_t> signalled_after_reaping;
std::atomic<int> poll_error{0};
std::atomic<int> unsettable_default{0};

void ForgetCalls() {
  std::lock_guard lock(calls_mu);
  reaped.clear();
  signalled_after_reaping.clear();
}

std::vector<pid_t> SignalledAfterReaping() {
  std::lock_guard lock(calls_mu);
  return signalled_after_reaping;
}

}  // namespace

extern "C" int kill(pid_t pid, int sig) noexcept {
  {
    std::lock_guard lock(calls_mu);
    if (reaped.contains(pid < 0 ? -pid : pid)) signalled_after_reaping.push_back(pid);
  }
  return static_cast<int>(syscall(SYS_kill, pid, sig));
}

extern "C" pid_t wait4(pid_t pid, int* status, int options, struct rusage* usage) noexcept {
  auto got = static_cast<pid_t>(syscall(SYS_wait4, pid, status, options, usage));
  if (got > 0) {
    std::lock_guard lock(calls_mu);
    reaped.insert(got);
  }
  return got;
}

extern "C" int poll(pollfd* fds, nfds_t n, int timeout) {
  if (int e = poll_error.load(); e != 0) {
    errno = e;
    return -1;
  }
  timespec ts{timeout / 1000, (timeout % 1000) * 1000000L};
  return static_cast<int>(syscall(SYS_ppoll, fds, n, timeout < 0 ? nullptr : &ts, nullptr, 0));
}

namespace {

// The first step of glibc 2.17's spawned child, replayed in a forked probe: every signal of the
// attributes' default set, read bit by bit up to _NSIG as that version reads it, is set to
// SIG_DFL, and the first that cannot be set would end the child with status 127. Returns that
// signal, or 0.
int FirstUnsettableDefault(const posix_spawnattr_t* attr) {
  short flags = 0;
  if (posix_spawnattr_getflags(attr, &flags) != 0 || (flags & POSIX_SPAWN_SETSIGDEF) == 0) return 0;
  sigset_t set;
  posix_spawnattr_getsigdefault(attr, &set);
  const pid_t probe = ::fork();
  if (probe == 0) {
    constexpr int kBits = 8 * sizeof(set.__val[0]);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig <= _NSIG; ++sig) {
      bool named = (set.__val[(sig - 1) / kBits] >> ((sig - 1) % kBits)) & 1U;
      if (named && ::sigaction(sig, &dfl, nullptr) != 0) ::_exit(sig);
    }
    ::_exit(0);
  }
  int status = 0;
  syscall(SYS_wait4, probe, &status, 0, nullptr);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

extern "C" int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                           const posix_spawnattr_t* attr, char* const argv[], char* const envp[]) {
  if (int sig = FirstUnsettableDefault(attr); sig != 0) unsettable_default.store(sig);
  using Spawn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                        const posix_spawnattr_t*, char* const[], char* const[]);
  static const auto real = reinterpret_cast<Spawn>(::dlsym(RTLD_NEXT, "posix_spawn"));
  return real(pid, path, actions, attr, argv, envp);
}

namespace {

using namespace std::chrono_literals;

// Runs whose child exits by itself while something it started still holds the output pipe:
// the run ends later, and whatever it signals then must not be a pid it has already reaped
// (by then that pid may name another process, or another process group).
TEST(RunSignals, NeverAPidAlreadyReaped) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    exec::Options options;
    std::string want;
  } cases[] = {
      {"output past the cap after the exit",
       {"sh", "-c", "(sleep 0.3; head -c 100000 /dev/zero) & exit 0"},
       {.max_output = 1000},
       "output exceeds 1000 bytes"},
      {"time-out after the exit",
       {"sh", "-c", "sleep 30 & exit 0"},
       {.timeout = 300ms},
       "timed out after 300ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetCalls();
    auto got = exec::Run(c.argv, c.options);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.want);
    EXPECT_TRUE(SignalledAfterReaping().empty());
  }
}

// Any poll error but an interruption ends the run at once instead of retrying until the
// deadline with a spinning core.
TEST(RunSignals, PollFailureFailsTheRun) {
  ForgetCalls();
  poll_error.store(ENOMEM);
  auto got = exec::Run({"sleep", "30"}, {.timeout = 5s});
  poll_error.store(0);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "poll: cannot allocate memory");
  EXPECT_TRUE(SignalledAfterReaping().empty());
}

// The child's signals are set back to their defaults in a way every glibc takes: one that
// cannot be given a handler in the set made older ones end each child before it started.
TEST(RunSignals, EveryDefaultActionCanBeSet) {
  unsettable_default.store(0);
  auto got = exec::Run({"true"});
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(unsettable_default.load(), 0) << "signal " << unsettable_default.load();
}

}  // namespace
