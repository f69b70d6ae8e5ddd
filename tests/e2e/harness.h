#pragma once

// Drives the real kestu binary in a real terminal: a private tmux server per test, a
// simulated hy-smi on PATH, and helpers to wait for the screen a test expects.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"

namespace e2e {

using namespace std::chrono_literals;

std::string KestuPath();
std::string SimDir();
std::string FakeDockerPath();

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output and standard error
};

// Runs argv (no shell) with `env` added to this process's environment; waits at most `timeout`.
RunResult Run(const std::vector<std::string>& argv,
              const std::map<std::string, std::string>& env = {},
              std::chrono::seconds timeout = 30s);

using testsupport::TempDir;

// The processes a test started and every process they started in turn, whatever their process
// group or session: each is started with KESTU_TEST_LINEAGE set to a value no other object of
// the program holds, and passes it on. Killing a process leaves its own children running, and
// some never end by themselves (an exporter's hung tool runs, each in a process group of its
// own, which only the exporter would have ended); End() finds them by that entry.
class Lineage {
 public:
  Lineage();
  // `env` with the lineage's variable added.
  std::map<std::string, std::string> Carried(std::map<std::string, std::string> env) const;
  // Kills every process that carries the lineage and waits until they are gone, again while
  // one of them may have started another meanwhile; false when some still run after 10 s.
  bool End() const;

 private:
  static constexpr const char* kVariable = "KESTU_TEST_LINEAGE";
  std::string value_;
};

// A background process that is killed and reaped at the end of its scope, with every process
// it started.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  int pid() const { return pid_; }

 private:
  Lineage lineage_;
  int pid_ = -1;
};

// Counts the processes whose parent is `pid`.
int ChildCount(int pid);
// The first process found whose parent is `pid`, or -1.
int FirstChild(int pid);
// Every process whose parent is `pid`.
std::vector<int> Children(int pid);
// The processes whose environment holds the entry `entry` ("NAME=value"): how many, and which.
int ProcessesWithEnvironment(const std::string& entry);
std::vector<int> PidsWithEnvironment(const std::string& entry);
bool ProcessAlive(int pid);
// The contents of /proc/<pid>/<file>, or "" when it cannot be read. A process may end between
// the open and the read, which then fails (ESRCH), and the stream library would throw.
std::string ReadProc(int pid, const std::string& file);

class Tmux {
 public:
  Tmux();
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Starts `command` (run by sh -c) in a detached session of the given size. After the command
  // ends, the pane prints "exit=<status>" and the terminal settings, and stays.
  void Start(const std::string& command, int width, int height);

  std::vector<std::string> Screen() const;  // the visible lines, escapes stripped
  // Screen(), with each line that the terminal wrapped joined again into one.
  std::vector<std::string> UnwrappedScreen() const;
  std::string ScreenWithEscapes() const;  // the visible pane with colour escapes
  std::string Text() const;               // Screen() joined with newlines
  void SendKeys(const std::vector<std::string>& keys) const;
  // Gives the window a new size; the program in it gets SIGWINCH.
  void Resize(int width, int height) const;
  std::string Format(const std::string& format) const;  // tmux display-message -p
  bool AlternateScreen() const { return Format("#{alternate_on}") == "1"; }
  int PanePid() const;
  void KillPane() const;

  // Polls the screen until `want` holds or `timeout` passes; returns whether it held.
  bool WaitFor(const std::function<bool(const std::string&)>& want,
               std::chrono::milliseconds timeout = 15s) const;
  bool WaitForText(const std::string& needle, std::chrono::milliseconds timeout = 15s) const;
  // Waits until the panels are intact (PanelsIntact) and returns the last check.
  ::testing::AssertionResult PanelsSettle(int width, std::chrono::milliseconds timeout = 5s) const;
  // Waits for the "exit=<status>" line the wrapper prints and returns the status.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = 15s) const;
  // The output of `stty -a` taken in the pane right after the command ended.
  std::string SttyAfterExit() const;
  // After the command ended: the normal screen is back and the line discipline is canonical
  // with echo, as the shell had it.
  ::testing::AssertionResult TerminalRestored() const;

  const TempDir& dir() const { return dir_; }

 private:
  std::string tmux(const std::vector<std::string>& args) const;
  TempDir dir_;
  std::string socket_;
  // The tmux server's, and so every pane's.
  Lineage lineage_;
};

// sh -c text that runs kestu with the simulator first on PATH and `env` set.
std::string KestuCommand(const std::map<std::string, std::string>& env = {});

// Single-quotes `s` for sh.
std::string ShellQuote(const std::string& s);

// The lines from the device table's top rule to the process table's closing rule.
std::vector<std::string> PanelLines(const std::vector<std::string>& screen);
// Every panel line is exactly `width` columns and the closing rule is there.
::testing::AssertionResult PanelsIntact(const std::vector<std::string>& screen, int width);

// The header's clock ("2026-12-20 04:54:05") at the start of a line followed by the key hint,
// or "" when the screen has none.
std::string HeaderClock(const std::string& screen);

// Display width of a captured line (every character one column, as on this screen).
int Columns(const std::string& line);

}  // namespace e2e
