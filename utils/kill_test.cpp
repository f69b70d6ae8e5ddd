/*
 * Checks SendSignal against real forked children and SignalByName against the table of choices. A
 * Sleeper forks a child that blocks in pause, and its identity is read from the live proc tree, as
 * SendSignal itself reads it. The tests then alter that identity, end the child or change the
 * sender's user, and look at both the result and what became of the child.
 */
#include "utils/kill.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "lib/procfs/process.h"

namespace kestu::utils {
namespace {

// A child that waits for a signal; reaped at the end of the test whatever happened to it.
class Sleeper {
 public:
  Sleeper() {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  ~Sleeper() {
    // Once reaped, the pid may be given to another process, so it must not be signalled again.
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      Reap();
    }
  }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;

  int32_t pid() const { return pid_; }
  ProcessIdentity identity() const {
    auto p = procfs::Reader().Open(pid_);
    return {pid_, p ? p->StartTicks().value_or(0) : 0};
  }
  // The signal that ended the child, or 0 when it exited.
  int Reap() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  bool Running() const {
    int status = 0;
    // With WNOHANG, waitpid returns 0 only while the child exists and has not ended.
    return ::waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  int32_t pid_ = -1;
  bool reaped_ = false;
};

TEST(SendSignal, ReachesTheListedProcessWithTheChosenSignal) {
  for (const auto& choice : kSignalChoices) {
    Sleeper child;
    ASSERT_GT(child.pid(), 0);
    const auto result = SendSignal(child.identity(), choice);
    EXPECT_EQ(result, (KillResult{KillOutcome::kSent, "sent " + std::string(choice.name)}));
    // The child sets no handlers, so the signal that ended it shows which one arrived.
    EXPECT_EQ(child.Reap(), choice.number) << choice.name;
  }
}

TEST(SendSignal, RefusesAPidThatNowNamesAnotherProcess) {
  Sleeper child;
  auto seen = child.identity();
  // One tick is enough, since SendSignal compares start times exactly. KILL is used below because
  // a child could not ignore it if it were sent.
  seen.startTicks += 1;  // the process listed earlier under this pid started at another tick
  const auto result = SendSignal(seen, kSignalChoices[1]);
  EXPECT_EQ(result.outcome, KillOutcome::kOtherProcess);
  EXPECT_EQ(result.message, "now another process: nothing sent");
  EXPECT_TRUE(child.Running());
}

TEST(SendSignal, AProcessThatEndedIsAlreadyGone) {
  ProcessIdentity gone;
  {
    Sleeper child;
    gone = child.identity();
    ::kill(child.pid(), SIGKILL);
    // Until it is reaped, a killed child stays as a zombie that still owns its pid.
    child.Reap();
  }
  const auto result = SendSignal(gone, kSignalChoices[0]);
  EXPECT_EQ(result, (KillResult{KillOutcome::kAlreadyGone, "already gone"}));
}

// Another user's process: run unprivileged against one of root's, or, as root, from a child
// that gave its rights up.
TEST(SendSignal, AnotherUsersProcessIsNotPermitted) {
  if (::geteuid() != 0) {
    auto init = procfs::Reader().Open(1);
    ASSERT_TRUE(init);
    // The start time has to match, or SendSignal would stop at kOtherProcess before the system
    // could refuse.
    const ProcessIdentity target{1, init->StartTicks().value_or(0)};
    EXPECT_EQ(SendSignal(target, kSignalChoices[0]),
              (KillResult{KillOutcome::kNotPermitted, "not permitted"}));
    return;
  }
  Sleeper rootOwned;
  const auto target = rootOwned.identity();
  const pid_t sender = ::fork();
  if (sender == 0) {
    // The group goes first, because after setuid the process may no longer change it. The verdict
    // travels in the exit status, as a failed expectation in the forked copy would not reach the
    // parent: 0 for the expected refusal, 1 for another result, 2 when the rights could not be
    // dropped.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const auto result = SendSignal(target, kSignalChoices[1]);
    ::_exit(result.outcome == KillOutcome::kNotPermitted && result.message == "not permitted" ? 0
                                                                                              : 1);
  }
  int status = 0;
  ::waitpid(sender, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(rootOwned.Running());
}

TEST(SignalByName, KnowsTheChoicesAndNothingElse) {
  EXPECT_EQ(kSignalChoices.front().name, "TERM");
  EXPECT_EQ(SignalByName("HUP")->number, SIGHUP);
  EXPECT_FALSE(SignalByName("STOP"));
  EXPECT_FALSE(SignalByName("term"));
}

}  // namespace
}  // namespace kestu::utils
