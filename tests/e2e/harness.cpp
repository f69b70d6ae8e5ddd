/*
 * Drives programs for the end-to-end tests, either directly with captured output or inside a
 * private tmux server whose pane is read back as text. A terminal test starts a command, polls the
 * screen until a condition holds, sends keys, then reads the exit status and terminal modes that
 * the pane's shell leaves behind. Process state comes from /proc, where a process may vanish
 * between listing and reading, so a failed read counts as empty text. What a terminal or child
 * starts carries a marker variable in its environment, and the destructors use it to find and kill
 * whatever survives.
 */
#include "tests/e2e/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <re2/re2.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {
namespace {

// An inherited entry is skipped when extra has the same name, so the child never gets two values
// for one variable.
std::vector<std::string> Environment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos && extra.count(entry.substr(0, eq))) continue;
    env.push_back(entry);
  }
  for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
  return env;
}

// The result points into the strings of words, which must stay alive and unmodified while it is
// used. The closing null ends the array as exec expects.
std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (auto& w : words) out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

// Starts argv with stdin from /dev/null and, when outFd is not negative, both stdout and stderr on
// outFd. The caller gets an unreaped pid and has to wait for it.
int Spawn(std::vector<std::string> argv, const std::map<std::string, std::string>& env, int outFd) {
  auto envWords = Environment(env);
  auto argvP = Pointers(argv);
  auto envP = Pointers(envWords);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (outFd >= 0) {
    // dup2 clears close-on-exec on the copy, so descriptors 1 and 2 survive the exec although
    // outFd itself is closed by it.
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outFd, 2);
  }
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argvP[0], &actions, nullptr, argvP.data(), envP.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

// Follows the shell's convention: an exit code is returned as it is, and death by signal as 128
// plus its number, so SIGKILL (9) gives 137.
int Status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Drops sequences that start with ESC [ and run to a final byte in 0x40–0x7e. For ESC[31mA the
// scan begins at the 3 and stops at the m, and the loop's own increment steps over the m, leaving
// A. An unterminated sequence swallows the rest of the text.
std::string StripEscapes(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      i += 2;
      while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7e)) ++i;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace

std::string KestuPath() { return std::string(KESTU_BINARY_DIR) + "/kestu"; }
std::string SimDir() { return KESTU_SIM_DIR; }
std::string FakeDockerPath() { return std::string(KESTU_BINARY_DIR) + "/tests/fake-dockerd"; }

RunResult Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
              std::chrono::seconds timeout) {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child, except for the copies that Spawn makes on
  // 1 and 2.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  int pid = Spawn(argv, env, fds[1]);
  // While this process holds the write end, read would never report end of file.
  close(fds[1]);
  RunResult result;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // Past the deadline the child is killed, so the waitpid below returns and the status becomes
      // 137. Output read so far is kept.
      kill(pid, SIGKILL);
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    // A time-out or an interrupted poll goes back to the top, where the time left is computed
    // afresh.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    result.out.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  result.status = Status(raw);
  return result;
}

// The pid tells concurrent test processes apart and the counter tells objects within one process
// apart, for example 4242.1 and 4242.2.
Lineage::Lineage() {
  static std::atomic<unsigned> made = 0;
  value_ = std::to_string(getpid()) + "." + std::to_string(++made);
}

std::map<std::string, std::string> Lineage::Carried(std::map<std::string, std::string> env) const {
  env[kVariable] = value_;
  return env;
}

// Kills every process carrying this value and scans again until none is found, because one may
// have forked after the scan that listed it. Returns false if some are still found at the
// 10-second deadline.
bool Lineage::End() const {
  const std::string entry = std::string(kVariable) + "=" + value_;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (auto pids = PidsWithEnvironment(entry); !pids.empty(); pids = PidsWithEnvironment(entry)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    for (int pid : pids) kill(pid, SIGKILL);
    // A killed process is gone once it is a zombie: its parent, or init, reaps it.
    while (std::ranges::any_of(pids, ProcessAlive) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
  }
  return true;
}

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_ = Spawn(argv, lineage_.Carried(env), devnull);
  close(devnull);
}

// The direct child is killed and reaped first; then the marker leads to descendants, even those
// whose parent is gone.
Child::~Child() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  EXPECT_TRUE(lineage_.End()) << "processes started by pid " << pid_ << " outlived it";
}

namespace {

// Calls fn(pid) for every process.
template <typename Fn>
void EachPid(Fn&& fn) {
  DIR* d = opendir("/proc");
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    // Only the numeric entries of /proc are processes.
    if (e->d_name[0] >= '0' && e->d_name[0] <= '9') fn(std::atoi(e->d_name));
  }
  closedir(d);
}

// Calls fn(pid, ppid, cmdline) for every process.
template <typename Fn>
void EachProcess(Fn&& fn) {
  EachPid([&](int pid) {
    const std::string all = ReadProc(pid, "stat");
    // The stat line reads "pid (name) state ppid ...", and the name may itself hold spaces or
    // parentheses, so fields are counted from the last one. In "12 (a) b) S 7" the text after it
    // gives state S and parent 7.
    auto close = all.rfind(')');
    if (close == std::string::npos || close + 2 > all.size()) return;
    std::istringstream rest(all.substr(close + 2));
    std::string state;
    int ppid = 0;
    rest >> state >> ppid;
    fn(pid, ppid, ReadProc(pid, "cmdline"));
  });
}

}  // namespace

int ChildCount(int pid) {
  int count = 0;
  EachProcess([&](int, int ppid, const std::string&) { count += (ppid == pid); });
  return count;
}

// Returns the first match in /proc's listing order, or -1 if pid has no child.
int FirstChild(int pid) {
  int child = -1;
  EachProcess([&](int p, int ppid, const std::string&) {
    if (ppid == pid && child < 0) child = p;
  });
  return child;
}

std::vector<int> Children(int pid) {
  std::vector<int> children;
  EachProcess([&](int p, int ppid, const std::string&) {
    if (ppid == pid) children.push_back(p);
  });
  return children;
}

int ProcessesWithEnvironment(const std::string& entry) {
  return static_cast<int>(PidsWithEnvironment(entry).size());
}

std::vector<int> PidsWithEnvironment(const std::string& entry) {
  const std::string nul(1, '\0');
  std::vector<int> pids;
  EachPid([&](int pid) {
    // Entries in environ end with a NUL. Putting one in front as well lets the first entry match
    // like the others, and a NUL on both sides forces a whole match: a value ending in 4242.1 does
    // not match 4242.10.
    if ((nul + ReadProc(pid, "environ")).find(nul + entry + nul) != std::string::npos)
      pids.push_back(pid);
  });
  return pids;
}

// Reads until end of file, since /proc files do not announce their size. NUL separators in cmdline
// and environ are kept. The result is empty if the file cannot be opened.
std::string ReadProc(int pid, const std::string& file) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + file;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

// A zombie (state Z) counts as gone, so callers need not wait for its parent to reap it.
bool ProcessAlive(int pid) {
  const std::string all = ReadProc(pid, "stat");
  auto close = all.rfind(')');
  return close != std::string::npos && close + 2 < all.size() && all[close + 2] != 'Z';
}

// Takes the lines from the first that starts with ╞ through the next that starts with ╘. Without a
// closing rule it runs to the end of the screen, which PanelsIntact notices by the last line.
std::vector<std::string> PanelLines(const std::vector<std::string>& screen) {
  std::vector<std::string> out;
  bool in = false;
  for (const auto& line : screen) {
    if (!in && line.rfind("╞", 0) == 0) in = true;
    if (!in) continue;
    out.push_back(line);
    if (line.rfind("╘", 0) == 0) break;
  }
  return out;
}

::testing::AssertionResult PanelsIntact(const std::vector<std::string>& screen, int width) {
  auto lines = PanelLines(screen);
  std::string all;
  for (const auto& l : screen) all += l + "\n";
  if (lines.empty() || lines.back().rfind("╘", 0) != 0) {
    return ::testing::AssertionFailure() << "no closing rule\n" << all;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (Columns(line) != width) {
      return ::testing::AssertionFailure()
             << "line of " << Columns(line) << " columns: [" << line << "]\n"
             << all;
    }
  }
  return ::testing::AssertionSuccess();
}

Tmux::Tmux() {
  socket_ = dir_.path() + "/tmux.sock";
  // remain-on-exit keeps the last screen readable after the pane's command ends, and with the
  // status line off the pane has the full height asked for.
  dir_.Write("tmux.conf",
             "set -g remain-on-exit on\n"
             "set -g status off\n"
             "set -g default-terminal tmux-256color\n"
             "set -g history-limit 100\n"
             "set -g escape-time 0\n");
}

// The server ends its panes with a hang-up, which a process of another session never gets.
Tmux::~Tmux() {
  Run({"tmux", "-S", socket_, "kill-server"}, {}, 10s);
  EXPECT_TRUE(lineage_.End()) << "processes started in the terminal outlived it";
}

// The server keeps the environment of the command that started it, and hands it to its panes.
std::string Tmux::tmux(const std::vector<std::string>& args) const {
  // The socket in this object's own directory separates its server from any other. tmux reads the
  // file given by -f only when the server starts.
  std::vector<std::string> argv = {"tmux", "-S", socket_, "-f", dir_.path() + "/tmux.conf"};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, lineage_.Carried({}), 20s).out;
}

void Tmux::Start(const std::string& command, int width, int height) {
  // The echo must come right after the command, or $? would belong to something else; WaitForExit
  // looks for its text. The terminal modes are saved next for TerminalRestored, and the sleep
  // keeps the shell and its terminal alive meanwhile. The command is shell text, so its words must
  // already be quoted.
  std::string wrapped =
      command + "; echo \"exit=$?\"; stty -a > " + dir_.path() + "/stty.txt 2>&1; sleep 600";
  // Right after a server exits, tmux sometimes loses the next session: check it exists.
  for (int attempt = 0; attempt < 5; ++attempt) {
    tmux({"new-session", "-d", "-s", "k", "-x", std::to_string(width), "-y", std::to_string(height),
          "sh", "-c", wrapped});
    // Calls Run directly because tmux() returns only the output, and the answer here is the exit
    // status.
    if (Run({"tmux", "-S", socket_, "has-session", "-t", "k"}, {}, 10s).status == 0) return;
    std::this_thread::sleep_for(100ms);
  }
  throw std::runtime_error("tmux did not start the session");
}

namespace {

std::vector<std::string> SplitCapture(const std::string& capture) {
  std::vector<std::string> lines;
  std::istringstream in(StripEscapes(capture));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::string> Tmux::Screen() const {
  return SplitCapture(tmux({"capture-pane", "-p", "-t", "k"}));
}

std::vector<std::string> Tmux::UnwrappedScreen() const {
  // -J also keeps the spaces at the ends of lines, which Screen() drops.
  auto lines = SplitCapture(tmux({"capture-pane", "-p", "-J", "-t", "k"}));
  // On a blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line is
  // erased.
  for (auto& l : lines) l.erase(l.find_last_not_of(' ') + 1);
  return lines;
}

std::string Tmux::ScreenWithEscapes() const {
  return tmux({"capture-pane", "-p", "-e", "-t", "k"});
}

std::string Tmux::Text() const {
  std::string out;
  for (const auto& l : Screen()) out += l + "\n";
  return out;
}

// Keys are given by tmux's names, such as q or C-c.
void Tmux::SendKeys(const std::vector<std::string>& keys) const {
  std::vector<std::string> args = {"send-keys", "-t", "k"};
  args.insert(args.end(), keys.begin(), keys.end());
  tmux(args);
}

std::string Tmux::Format(const std::string& format) const {
  std::string out = tmux({"display-message", "-p", "-t", "k", format});
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// This is the pid of the shell that Start wraps around the command, so the command itself is found
// among its children.
int Tmux::PanePid() const { return std::atoi(Format("#{pane_pid}").c_str()); }

void Tmux::Resize(int width, int height) const {
  tmux({"resize-window", "-t", "k", "-x", std::to_string(width), "-y", std::to_string(height)});
}

void Tmux::KillPane() const { tmux({"kill-pane", "-t", "k"}); }

// Polls every 50 ms and checks at least once, whatever the timeout.
bool Tmux::WaitFor(const std::function<bool(const std::string&)>& want,
                   std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    if (want(Text())) return true;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  // The last sleep may have crossed the deadline, so the screen gets one final look.
  return want(Text());
}

bool Tmux::WaitForText(const std::string& needle, std::chrono::milliseconds timeout) const {
  return WaitFor([&](const std::string& s) { return s.find(needle) != std::string::npos; },
                 timeout);
}

::testing::AssertionResult Tmux::PanelsSettle(int width, std::chrono::milliseconds timeout) const {
  auto result = ::testing::AssertionFailure();
  // Each poll judges a fresh capture and overwrites result, so after a time-out the failure
  // describes the last screen seen.
  WaitFor(
      [&](const std::string&) {
        result = PanelsIntact(Screen(), width);
        return static_cast<bool>(result);
      },
      timeout);
  return result;
}

std::optional<int> Tmux::WaitForExit(std::chrono::milliseconds timeout) const {
  std::optional<int> status;
  WaitFor(
      [&](const std::string& s) {
        // Finds the line echoed by the wrapper in Start: from "exit=143" the five characters of
        // "exit=" are skipped and 143 is read. On a time-out the status stays empty, which differs
        // from an exit status of 0.
        auto at = s.find("exit=");
        if (at == std::string::npos) return false;
        status = std::atoi(s.c_str() + at + 5);
        return true;
      },
      timeout);
  return status;
}

std::string Tmux::SttyAfterExit() const {
  std::string path = dir_.path() + "/stty.txt";
  // The file is written after the exit line is echoed, so it may be absent or still empty at
  // first. A hundred tries 50 ms apart allow about five seconds.
  for (int i = 0; i < 100; ++i) {
    std::ifstream in(path);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    if (!all.empty()) return all;
    std::this_thread::sleep_for(50ms);
  }
  return "";
}

::testing::AssertionResult Tmux::TerminalRestored() const {
  // Waiting for the saved modes first makes sure the command has ended before the alternate screen
  // is checked.
  const std::string stty = SttyAfterExit();
  if (AlternateScreen()) return ::testing::AssertionFailure() << "still in the alternate screen";
  // stty marks a mode that is off with a leading minus. The space after -echo keeps -echoprt and
  // -echonl, which are normally off, from matching. Empty text fails too, as it lacks icanon.
  if (stty.find(" icanon") == std::string::npos || stty.find("-icanon") != std::string::npos ||
      stty.find("-echo ") != std::string::npos) {
    return ::testing::AssertionFailure() << "terminal left in raw mode:\n" << stty;
  }
  return ::testing::AssertionSuccess();
}

// Inside single quotes the shell takes everything literally except the quote itself, which is
// closed, escaped and reopened: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Builds an env command line for Tmux::Start. env adds to the pane's environment rather than
// replacing it, so the lineage marker still reaches kestu. Defaults apply only where the caller
// gave no value.
std::string KestuCommand(const std::map<std::string, std::string>& env) {
  std::string cmd = "env";
  std::map<std::string, std::string> all = env;
  // The simulator's directory comes first, so its programs win over system ones of the same name.
  if (!all.count("PATH")) all["PATH"] = SimDir() + ":/usr/bin:/bin";
  // Never reach a real daemon from a test.
  if (!all.count("DOCKER_HOST")) all["DOCKER_HOST"] = "unix:///nonexistent/kestu-e2e.sock";
  for (const auto& [k, v] : all) {
    cmd += ' ';
    cmd += ShellQuote(k + "=" + v);
  }
  cmd += ' ';
  cmd += ShellQuote(KestuPath());
  return cmd;
}

std::string HeaderClock(const std::string& screen) {
  // With (?m) the ^ matches at any line's start, and the time counts only when spaces and "(Press"
  // follow it.
  static const RE2 clock(R"((?m)^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) +\(Press)", RE2::Quiet);
  std::string time;
  return RE2::PartialMatch(screen, clock, &time) ? time : "";
}

int Columns(const std::string& line) {
  int n = 0;
  for (unsigned char c : line) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so "│ 0" is 5 bytes but
    // 3 columns. Each code point counts as one column, whatever its drawn width.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace e2e
