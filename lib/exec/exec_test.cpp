#include "lib/exec/exec.h"

#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tempdir.h"

namespace exec = kestu::exec;

namespace {

using ::testing::HasSubstr;

// The pids of the processes whose parent is this test: none may be left after a run.
std::vector<int> ChildrenOfThisProcess() {
  std::vector<int> kids;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // Fields after the command's closing parenthesis: state, then the parent pid.
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::string rest = line.substr(close + 2);
    std::string state, ppid;
    std::istringstream(rest) >> state >> ppid;
    if (ppid == self) kids.push_back(std::stoi(name));
  }
  return kids;
}

using testsupport::TempDir;

TEST(LookPath, FindsOrExplains) {
  TempDir dir;
  std::string plain = dir.Write("plain", "data", 0644);
  std::string tool = dir.Write("tool", "#!/bin/sh\n", 0755);
  struct Case {
    std::string name;
    std::string want_path;   // empty when an error is expected
    std::string want_error;  // a part of the message
  } cases[] = {
      {"sh", "/sh", ""},
      {tool, tool, ""},
      {"no-such-tool-here", "", "exec: \"no-such-tool-here\": executable file not found in $PATH"},
      {"", "", "executable file not found in $PATH"},
      {plain, "", "permission denied"},
      {dir.path(), "", "is a directory"},
      {dir.path() + "/missing", "", "no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = exec::LookPath(c.name);
    if (c.want_error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_THAT(*got, HasSubstr(c.want_path));
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_THAT(got.error(), HasSubstr(c.want_error));
    }
  }
}

TEST(LookPath, SkipsDirectoriesAndNonExecutablesOnPath) {
  TempDir first, second;
  first.Write("tool", "not runnable", 0644);
  std::filesystem::create_directory(first.path() + "/sub");
  std::string wanted = second.Write("tool", "#!/bin/sh\n", 0755);
  std::string old = std::getenv("PATH");
  ::setenv("PATH", (first.path() + "::" + second.path()).c_str(), 1);
  auto got = exec::LookPath("tool");
  auto sub = exec::LookPath("sub");
  ::setenv("PATH", old.c_str(), 1);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, wanted);
  EXPECT_FALSE(sub.has_value());
}

// LookPath as a user who may run a file only through the execute bit of "others": this process
// when it is not root, else a child that drops to nobody, for root may run any file with an
// execute bit. "+path" or "-error".
std::string LookPathAsAnotherUser(const std::string& name) {
  auto shown = [](const std::expected<std::string, std::string>& got) {
    return got ? "+" + *got : "-" + got.error();
  };
  if (::geteuid() != 0) return shown(exec::LookPath(name));
  int ends[2];
  if (::pipe(ends) != 0) return "-pipe";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    constexpr uid_t kNobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
      ::_exit(2);
    std::string out = shown(exec::LookPath(name));
    ssize_t n = ::write(ends[1], out.data(), out.size());
    ::_exit(n == static_cast<ssize_t>(out.size()) ? 0 : 1);
  }
  ::close(ends[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(ends[0], buf, sizeof buf)) > 0;) out.append(buf, n);
  ::close(ends[0]);
  ::waitpid(pid, nullptr, 0);
  return out;
}

// A tool on PATH that this user may not run is named so, not called missing; one that this
// user may run further on is still found.
TEST(LookPath, AToolThatOnlyOthersMayRunIsPermissionDenied) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  // Only its group may run it: neither its owner nor anyone else.
  const std::string denied = dir.Write("group/tool", "#!/bin/sh\n", 0010);
  const std::string runnable = dir.Write("anyone/tool", "#!/bin/sh\n", 0755);
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {dir.path() + "/group", "-exec: \"tool\": " + denied + ": permission denied"},
      {dir.path() + "/group:" + dir.path() + "/anyone", "+" + runnable},
      {dir.path() + "/nothing", "-exec: \"tool\": executable file not found in $PATH"},
  };
  std::string old = std::getenv("PATH");
  for (const Case& c : cases) {
    ::setenv("PATH", c.path.c_str(), 1);
    EXPECT_EQ(LookPathAsAnotherUser("tool"), c.want) << c.path;
  }
  ::setenv("PATH", old.c_str(), 1);
}

TEST(CheckRunnable, ARegularFileThisUserMayRun) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() + "/fifo").c_str(), 0755), 0);
  const std::pair<std::string, std::string> cases[] = {
      {dir.Write("tool", "#!/bin/sh\n", 0755), ""},
      {dir.Write("data", "x", 0644), "this user may not run it"},
      {dir.path(), "a directory, not a program"},
      {dir.path() + "/fifo", "not a regular file"},
      {dir.path() + "/missing", "no such file or directory"},
  };
  for (const auto& [path, want] : cases) {
    auto got = exec::CheckRunnable(path);
    EXPECT_EQ(got ? "" : got.error(), want) << path;
  }
}

// Every child is counted once it is reaped, the one a time-out killed too, with its CPU time
// and that of what it waited for.
TEST(Run, ChildUsageOfEveryRun) {
  exec::ChildUsage usage;
  const std::string busy = "i=0; while [ $i -lt 100000 ]; do i=$((i+1)); done";
  EXPECT_TRUE(exec::Run({"sh", "-c", "sh -c '" + busy + "'"}, {.usage = &usage}));
  EXPECT_EQ(usage.Runs(), 1u);
  EXPECT_GT(usage.CpuSeconds(), 0);
  const double one = usage.CpuSeconds();
  EXPECT_FALSE(exec::Run({"sh", "-c", "exit 3"}, {.usage = &usage}));
  EXPECT_FALSE(
      exec::Run({"sleep", "30"}, {.timeout = std::chrono::milliseconds(50), .usage = &usage}));
  EXPECT_FALSE(exec::Run({"/nonexistent/tool"}, {.usage = &usage}));
  EXPECT_EQ(usage.Runs(), 3u) << "a program that never started is no run";
  EXPECT_GE(usage.CpuSeconds(), one);
}

TEST(Run, OutcomesOfAChild) {
  struct Case {
    std::vector<std::string> argv;
    exec::Capture capture;
    std::string want_out;
    std::string want_err;
    std::string want_error;  // empty for success
  } cases[] = {
      {{"sh", "-c", "echo out; echo err >&2"}, exec::Capture::StdoutOnly, "out\n", "err\n", ""},
      {{"sh", "-c", "echo 1; echo 2 >&2; echo 3; echo 4 >&2"},
       exec::Capture::Merged,
       "1\n2\n3\n4\n",
       "",
       ""},
      {{"printf", "%s|", "a b", "$HOME", "*"}, exec::Capture::StdoutOnly, "a b|$HOME|*|", "", ""},
      {{"cat"}, exec::Capture::StdoutOnly, "", "", ""},  // standard input is the null device
      {{"sh", "-c", "echo lost; exit 3"}, exec::Capture::Merged, "", "", "exit status 3"},
      // The tool's own last word on standard error says why.
      {{"sh", "-c", "echo lost; printf 'warming up\\n  no such device \\n\\n' >&2; exit 4"},
       exec::Capture::StdoutOnly,
       "",
       "",
       "exit status 4: no such device"},
      {{"sh", "-c", "exit 5"}, exec::Capture::StdoutOnly, "", "", "exit status 5"},
      {{"sh", "-c", "kill -9 $$"}, exec::Capture::StdoutOnly, "", "", "signal: killed"},
      {{"sh", "-c", "kill -TERM $$"}, exec::Capture::StdoutOnly, "", "", "signal: terminated"},
      {{"no-such-tool-here"},
       exec::Capture::StdoutOnly,
       "",
       "",
       "exec: \"no-such-tool-here\": executable file not found in $PATH"},
      {{}, exec::Capture::StdoutOnly, "", "", "exec: no command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.empty() ? "(none)" : c.argv.back());
    auto got = exec::Run(c.argv, {.capture = c.capture});
    if (c.want_error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(got->stdout_text, c.want_out);
      EXPECT_EQ(got->stderr_text, c.want_err);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.want_error);
    }
  }
  EXPECT_THAT(ChildrenOfThisProcess(), ::testing::IsEmpty());
}

// A signal this process ignores is not ignored by the tool: its default action is back.
TEST(Run, SignalsIgnoredHereAreDefaultInTheChild) {
  for (int sig : {SIGTERM, SIGPIPE, SIGRTMIN}) {
    SCOPED_TRACE(sig);
    auto old = std::signal(sig, SIG_IGN);
    auto got = exec::Run({"sh", "-c", "kill -" + std::to_string(sig) + " $$; echo survived"});
    std::signal(sig, old);
    ASSERT_FALSE(got.has_value()) << got->stdout_text;
    EXPECT_THAT(got.error(), HasSubstr("signal: "));
  }
}

TEST(Run, NotExecutableFileFails) {
  TempDir dir;
  std::string plain = dir.Write("plain", "echo hi\n", 0644);
  auto got = exec::Run({plain});
  ASSERT_FALSE(got.has_value());
  EXPECT_THAT(got.error(), HasSubstr("permission denied"));
}

// Both streams several megabytes at once: a reader that drained only one of them would
// deadlock against the child blocked on the other.
TEST(Run, LargeOutputOnBothStreams) {
  const std::string script =
      "head -c 3000000 /dev/zero >&2; head -c 5000000 /dev/zero; "
      "head -c 3000000 /dev/zero >&2";
  auto apart = exec::Run({"sh", "-c", script}, {.capture = exec::Capture::StdoutOnly});
  ASSERT_TRUE(apart.has_value()) << apart.error();
  EXPECT_EQ(apart->stdout_text.size(), 5000000u);
  EXPECT_EQ(apart->stderr_text.size(), 6000000u);
  auto merged = exec::Run({"sh", "-c", script}, {.capture = exec::Capture::Merged});
  ASSERT_TRUE(merged.has_value()) << merged.error();
  EXPECT_EQ(merged->stdout_text.size(), 11000000u);
}

TEST(Run, OutputBeyondTheCapFails) {
  auto got = exec::Run({"head", "-c", "100000", "/dev/zero"}, {.max_output = 1000});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "output exceeds 1000 bytes");
  EXPECT_THAT(ChildrenOfThisProcess(), ::testing::IsEmpty());
}

TEST(Run, TimeOutKillsAndReapsTheChildAndWhatItStarted) {
  struct Case {
    std::vector<std::string> argv;
    std::chrono::milliseconds timeout;
    std::string want;
  } cases[] = {
      {{"sleep", "30"}, std::chrono::milliseconds(200), "timed out after 200ms"},
      {{"sh", "-c", "sleep 30 & wait"}, std::chrono::milliseconds(1000), "timed out after 1s"},
      // The child exits but a grandchild keeps the pipe open.
      {{"sh", "-c", "sleep 30 &"}, std::chrono::milliseconds(300), "timed out after 300ms"},
      // The child closes its output and keeps running.
      {{"sh", "-c", "exec >&- 2>&-; sleep 30"},
       std::chrono::milliseconds(300),
       "timed out after 300ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want + " " + c.argv.back());
    auto start = std::chrono::steady_clock::now();
    auto got = exec::Run(c.argv, {.timeout = c.timeout});
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.want);
    EXPECT_LT(took, c.timeout + std::chrono::seconds(2));
    EXPECT_THAT(ChildrenOfThisProcess(), ::testing::IsEmpty());
  }
}

// A canceller ends the runs that carry it, with their process groups, and fails its later
// runs unstarted; a run without it goes on.
TEST(Run, ACancellerEndsOnlyItsOwnRuns) {
  exec::Canceller group;
  std::expected<exec::Output, std::string> mine, other;
  auto start = std::chrono::steady_clock::now();
  std::thread a([&] {
    mine = exec::Run({"sh", "-c", "sleep 30 & wait"},
                     {.cancel = &group, .timeout = std::chrono::seconds(20)});
  });
  std::thread b([&] { other = exec::Run({"sh", "-c", "sleep 1; echo done"}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  group.Cancel();
  a.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  b.join();
  ASSERT_FALSE(mine.has_value());
  EXPECT_EQ(mine.error(), "cancelled");
  ASSERT_TRUE(other.has_value()) << other.error();
  EXPECT_EQ(other->stdout_text, "done\n");
  auto later = exec::Run({"true"}, {.cancel = &group});
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(later.error(), "cancelled");
  EXPECT_THAT(ChildrenOfThisProcess(), ::testing::IsEmpty());
}

TEST(Run, NoDescriptorLeaksIntoTheChild) {
  // Descriptors opened without close-on-exec, as another part of the program might, one of
  // them far above the others.
  int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 3);
  int high = ::fcntl(stray, F_DUPFD, 200);
  ASSERT_GE(high, 200);
  auto got = exec::Run({"ls", "/proc/self/fd"});
  ::close(stray);
  ::close(high);
  ASSERT_TRUE(got.has_value()) << got.error();
  // 0, 1, 2 and the descriptor ls itself opens to read the folder.
  EXPECT_EQ(got->stdout_text, "0\n1\n2\n3\n");
}

TEST(Run, ConcurrentRunsKeepTheirOwnOutput) {
  constexpr int kThreads = 8, kRuns = 10;
  std::vector<std::vector<std::string>> outputs(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &outputs] {
      for (int r = 0; r < kRuns; ++r) {
        std::string word = std::to_string(t) + "-" + std::to_string(r);
        auto got =
            exec::Run({"sh", "-c", "echo $0; echo noise >&2", word},
                      {.capture = r % 2 ? exec::Capture::Merged : exec::Capture::StdoutOnly});
        outputs[t].push_back(got ? got->stdout_text : got.error());
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int r = 0; r < kRuns; ++r) {
      std::string word = std::to_string(t) + "-" + std::to_string(r);
      EXPECT_EQ(outputs[t][r], word + (r % 2 ? "\nnoise\n" : "\n"));
    }
  }
  EXPECT_THAT(ChildrenOfThisProcess(), ::testing::IsEmpty());
}

}  // namespace
