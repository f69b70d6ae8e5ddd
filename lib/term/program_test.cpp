#include "lib/term/program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "lib/term/screen_replay.h"

namespace kestu::term {
namespace {

using namespace std::chrono_literals;

struct Ping {};

// Shows the keys it got; "q" quits, "c" runs a command whose message is Ping.
class EchoModel : public Model {
 public:
  explicit EchoModel(Cmd init = {}) : init_(std::move(init)) {}
  Cmd Init() override { return std::move(init_); }
  Cmd Update(const Msg& msg) override {
    if (msg.type() == typeid(Ping)) pinged = true;
    if (const auto* resized = std::any_cast<WindowSizeMsg>(&msg)) {
      size = std::to_string(resized->width) + "x" + std::to_string(resized->height);
    }
    const auto* key = std::any_cast<KeyMsg>(&msg);
    if (key == nullptr) return {};
    keys += key->String();
    if (key->String() == "q") return Quit();
    if (key->String() == "c") return [] { return Msg(Ping{}); };
    return {};
  }
  std::string View() const override {
    return "keys:" + keys + "\n" + (pinged ? "pinged\n" : "") + (size.empty() ? "" : size + "\n");
  }

  std::string keys;
  std::string size;
  bool pinged = false;

 private:
  Cmd init_;
};

bool SameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string Shown(std::string_view bytes) {
  testing::ScreenReplay screen(40, 10);
  screen.Feed(bytes);
  return screen.Text();
}

// A pseudo-terminal whose screen side is read on a thread of its own into `output`.
class Pty {
 public:
  Pty() {
    winsize ws{};
    ws.ws_col = 40;
    ws.ws_row = 10;
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) std::abort();
    tcgetattr(slave_, &saved_);
  }
  ~Pty() {
    StopReading();
    if (master_ >= 0) close(master_);
    close(slave_);
  }

  int Slave() const { return slave_; }
  const termios& Saved() const { return saved_; }
  void Resize(int width, int height) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(width);
    ws.ws_row = static_cast<unsigned short>(height);
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
  }
  void Type(std::string_view keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size()));
  }

  void StartReading() {
    reader_ = std::thread([this] {
      char buf[4096];
      while (!stop_.load()) {
        pollfd in{master_, POLLIN, 0};
        if (poll(&in, 1, 20) <= 0) continue;
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) return;
        std::lock_guard lock(mu_);
        output_.append(buf, static_cast<size_t>(n));
        cv_.notify_all();
      }
    });
  }
  // Reads what is left without blocking; for a pty whose writer has gone.
  void Drain() {
    fcntl(master_, F_SETFL, O_NONBLOCK);
    char buf[4096];
    ssize_t n;
    while ((n = read(master_, buf, sizeof buf)) > 0) output_.append(buf, static_cast<size_t>(n));
  }
  // Closes the screen side: the program's terminal goes away.
  void Hangup() {
    StopReading();
    close(master_);
    master_ = -1;
  }

  // Waits for `text` in the bytes written or, as the renderer rewrites only changed cells,
  // on the screen they draw.
  bool WaitFor(std::string_view text) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 10s, [&] {
      return output_.find(text) != std::string::npos ||
             Shown(output_).find(text) != std::string::npos;
    });
  }
  std::string Output() {
    std::lock_guard lock(mu_);
    return output_;
  }
  termios Current() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }

 private:
  void StopReading() {
    stop_.store(true);
    if (reader_.joinable()) reader_.join();
  }

  int master_ = -1;
  int slave_ = -1;
  termios saved_{};
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string output_;
};

// Runs a program on the pty's slave side on a thread of its own.
class Running {
 public:
  Running(Model& model, Pty& pty, bool alt_screen = true)
      : program_(model,
                 ProgramOptions{
                     .alt_screen = alt_screen, .input_fd = pty.Slave(), .output_fd = pty.Slave()}),
        thread_([this] { result_ = program_.Run(); }) {}
  ~Running() { Join(); }
  std::expected<void, std::string> Join() {
    if (thread_.joinable()) thread_.join();
    return *result_;
  }
  Program& program() { return program_; }

 private:
  Program program_;
  std::optional<std::expected<void, std::string>> result_;
  std::thread thread_;
};

std::string Between(const std::string& s, std::string_view from, std::string_view to) {
  size_t start = s.find(from);
  size_t end = s.rfind(to);
  if (start == std::string::npos || end == std::string::npos || end < start) return "";
  return s.substr(start, end - start);
}

TEST(Program, KeysCommandsAndQuitInATerminal) {
  Pty pty;
  pty.StartReading();
  EchoModel model;
  Running run(model, pty);
  ASSERT_TRUE(pty.WaitFor("keys:"));
  EXPECT_FALSE(SameTermios(pty.Current(), pty.Saved())) << "raw mode expected";

  pty.Type("ab\x03");
  ASSERT_TRUE(pty.WaitFor("keys:abctrl+c"));
  // A lone ESC is only known once its time-out has passed with no further byte.
  pty.Type("\x1b");
  ASSERT_TRUE(pty.WaitFor("keys:abctrl+cesc"));
  pty.Type("c");
  ASSERT_TRUE(pty.WaitFor("pinged"));
  pty.Type("q");
  ASSERT_TRUE(run.Join());
  EXPECT_EQ(run.program().TerminatingSignal(), 0);
  EXPECT_EQ(model.keys, "abctrl+cesccq");
  EXPECT_TRUE(SameTermios(pty.Current(), pty.Saved()));

  // Leaving the alternate screen is the last thing written; the reader may lag behind.
  ASSERT_TRUE(pty.WaitFor("\x1b[?1049l"));
  std::string out = pty.Output();
  std::string inside = Between(out, "\x1b[?1049h", "\x1b[?1049l");
  EXPECT_NE(inside.find("\x1b[?25l"), std::string::npos);
  EXPECT_NE(Shown(inside).find("keys:abctrl+cesccq"), std::string::npos);
  // The cursor comes back before the normal screen does.
  EXPECT_LT(out.rfind("\x1b[?25h"), out.rfind("\x1b[?1049l"));
}

// A resized terminal reaches the model as its new size, and the frame drawn after it is the
// model's view at that size.
TEST(Program, ResizeReachesTheModel) {
  Pty pty;
  pty.StartReading();
  EchoModel model;
  Running run(model, pty);
  ASSERT_TRUE(pty.WaitFor("keys:"));
  pty.Resize(60, 12);
  kill(getpid(), SIGWINCH);
  EXPECT_TRUE(pty.WaitFor("60x12"));
  pty.Type("q");
  ASSERT_TRUE(run.Join());
}

// Says that a step changed nothing after "n", and counts the frames it was asked for.
class QuietModel : public EchoModel {
 public:
  Cmd Update(const Msg& msg) override {
    const auto* key = std::any_cast<KeyMsg>(&msg);
    changed = key == nullptr || key->String() != "n";
    return EchoModel::Update(msg);
  }
  std::string View() const override {
    ++views;
    return EchoModel::View();
  }
  bool ViewChanged() const override { return changed; }

  bool changed = true;
  mutable int views = 0;
};

// The frame of a step that changed nothing is not built; the next step's frame shows both.
TEST(Program, AStepThatChangedNothingIsNotDrawn) {
  Pty pty;
  pty.StartReading();
  QuietModel model;
  Running run(model, pty);
  ASSERT_TRUE(pty.WaitFor("keys:"));
  pty.Type("n");
  pty.Type("a");
  ASSERT_TRUE(pty.WaitFor("keys:na"));
  pty.Type("q");
  ASSERT_TRUE(run.Join());
  EXPECT_EQ(model.views, 3);  // the first frame, "a" and "q"
}

TEST(Program, QuitFromInitStillDrawsOneFrame) {
  Pty pty;
  pty.StartReading();
  EchoModel model(Quit());
  Running run(model, pty, /*alt_screen=*/false);
  ASSERT_TRUE(run.Join());
  ASSERT_TRUE(pty.WaitFor("\x1b[?25h"));
  std::string out = pty.Output();
  EXPECT_NE(out.find("keys:"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos);
}

// Regression: quitting waited for a pending tick (here a day away) before Run returned.
TEST(Program, QuitDoesNotWaitForAPendingTick) {
  Pty pty;
  pty.StartReading();
  EchoModel model(Batch({Every(24h, [](auto) { return Msg(Ping{}); }), Quit()}));
  Running run(model, pty);
  ASSERT_TRUE(run.Join());
  EXPECT_FALSE(model.pinged);
}

TEST(Program, IdleLoopStaysBlocked) {
  Pty pty;
  pty.StartReading();
  EchoModel model;
  Running run(model, pty);
  pty.Type("a");
  ASSERT_TRUE(pty.WaitFor("keys:a"));
  uint64_t before = run.program().LoopWakeups();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(run.program().LoopWakeups(), before);
  pty.Type("q");
  ASSERT_TRUE(run.Join());
}

// Opens once, from any thread; Wait blocks until then.
class Gate {
 public:
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// On "w" its Update waits, like a refresh waiting for a hung tool, until the program's
// interrupt releases it; "q" quits.
class WaitingModel : public EchoModel {
 public:
  Cmd Update(const Msg& msg) override {
    const auto* key = std::any_cast<KeyMsg>(&msg);
    if (key != nullptr && key->String() == "w") {
      keys += "w";
      waiting.Open();
      released.Wait();
      return {};
    }
    return EchoModel::Update(msg);
  }
  Gate waiting;
  Gate released;
};

class Interrupted {
 public:
  Interrupted(Model& model, Pty& pty)
      : program_(model, ProgramOptions{.input_fd = pty.Slave(),
                                       .output_fd = pty.Slave(),
                                       .interrupt_keys = {"q", "ctrl+c"},
                                       .interrupt = [this] {
                                         ++calls;
                                         release();
                                       }}) {}
  Program& program() { return program_; }
  std::function<void()> release;
  std::atomic<int> calls{0};

 private:
  Program program_;
};

// While a step waits, the keys typed meanwhile are read: an ending key or a terminating
// signal calls the interrupt at once, and every key still reaches Update afterwards, in order.
TEST(Program, AnEndingKeyOrSignalInterruptsTheStepInProgress) {
  for (const std::string ending : {"q", "term"}) {
    SCOPED_TRACE(ending);
    Pty pty;
    pty.StartReading();
    WaitingModel model;
    Interrupted setup(model, pty);
    setup.release = [&] { model.released.Open(); };
    std::expected<void, std::string> result;
    std::thread run([&] { result = setup.program().Run(); });
    ASSERT_TRUE(pty.WaitFor("keys:"));
    pty.Type("w");
    model.waiting.Wait();
    pty.Type("a");
    if (ending == "q")
      pty.Type("q");
    else
      kill(getpid(), SIGTERM);
    run.join();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(setup.calls.load(), 1);
    if (ending == "q") {
      EXPECT_EQ(model.keys, "waq");
      EXPECT_EQ(setup.program().TerminatingSignal(), 0);
    } else {
      EXPECT_EQ(setup.program().TerminatingSignal(), SIGTERM);
    }
    EXPECT_TRUE(SameTermios(pty.Current(), pty.Saved()));
  }
}

// Regression: the keys read while the first of a batch was handled went ahead of the rest of
// the batch ("/4999" then Enter typed into a filter, and a later "k" landed inside it).
TEST(Program, KeysReadDuringAStepWaitBehindTheKeysReadBefore) {
  Pty pty;
  pty.StartReading();
  WaitingModel model;
  Interrupted setup(model, pty);
  setup.release = [&] { model.released.Open(); };
  std::expected<void, std::string> result;
  std::thread run([&] { result = setup.program().Run(); });
  ASSERT_TRUE(pty.WaitFor("keys:"));
  pty.Type("wb");
  model.waiting.Wait();
  // "q" releases the step, once the watch has read "z" before it.
  pty.Type("zq");
  run.join();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(model.keys, "wbzq");
}

class ProgramSignal : public ::testing::TestWithParam<int> {};

TEST_P(ProgramSignal, EndsRunWithTheTerminalRestored) {
  Pty pty;
  pty.StartReading();
  EchoModel model;
  Running run(model, pty);
  ASSERT_TRUE(pty.WaitFor("keys:"));
  kill(getpid(), GetParam());
  ASSERT_TRUE(run.Join());
  EXPECT_EQ(run.program().TerminatingSignal(), GetParam());
  EXPECT_TRUE(SameTermios(pty.Current(), pty.Saved()));
  EXPECT_TRUE(pty.WaitFor("\x1b[?1049l"));
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignal,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT));

TEST(Program, TerminalGoneEndsRun) {
  Pty pty;
  pty.StartReading();
  EchoModel model;
  Running run(model, pty);
  ASSERT_TRUE(pty.WaitFor("keys:"));
  pty.Hangup();
  ASSERT_TRUE(run.Join());
  EXPECT_EQ(run.program().TerminatingSignal(), SIGHUP);
}

// An exception in the model or in a command ends the run with it as the error, the terminal
// given back, instead of ending the process.
TEST(Program, ExceptionsBecomeAnErrorAfterRestoring) {
  struct Throwing : EchoModel {
    explicit Throwing(std::function<Cmd()> start) : init(std::move(start)) {}
    Cmd Init() override { return init(); }
    std::function<Cmd()> init;
  };
  struct Case {
    const char* name;
    std::function<Cmd()> init;
    std::string error;
  } cases[] = {
      {"model", []() -> Cmd { throw std::runtime_error("model broke"); }, "model broke"},
      {"command", [] { return Cmd([]() -> Msg { throw std::runtime_error("command broke"); }); },
       "a command failed: command broke"},
      {"command throwing a number", [] { return Cmd([]() -> Msg { throw 42; }); },
       "a command failed: an exception that is not a std::exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    pty.StartReading();
    Throwing model(c.init);
    Running run(model, pty);
    auto result = run.Join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_TRUE(SameTermios(pty.Current(), pty.Saved()));
  }
}

// With an interrupt set, the watch reads keys while a step runs. A step that throws ends the
// watch too, and the run ends with the error, the terminal given back, instead of hanging for
// good with the terminal raw.
TEST(Program, AStepThatThrowsWhileWatchedEndsTheRun) {
  struct Throwing : EchoModel {
    Cmd Init() override {
      std::this_thread::sleep_for(50ms);
      throw std::runtime_error("model broke");
    }
  };
  Pty pty;
  pty.StartReading();
  Throwing model;
  Interrupted setup(model, pty);
  setup.release = [] {};
  std::mutex mu;
  std::condition_variable cv;
  std::optional<std::expected<void, std::string>> result;
  std::thread run([&] {
    auto r = setup.program().Run();
    std::lock_guard lock(mu);
    result = r;
    cv.notify_all();
  });
  {
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, 10s, [&] { return result.has_value(); })) {
      ADD_FAILURE() << "the run hangs after the model threw";
      std::_Exit(1);  // the hung thread cannot be joined
    }
  }
  run.join();
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error(), "model broke");
  EXPECT_TRUE(SameTermios(pty.Current(), pty.Saved()));
}

// A crash in a child process: the terminal is given back, and the process still dies of the
// signal (so core dumps and sanitizer reports still happen).
struct CrashCase {
  const char* name;
  void (*crash)();
  // 0 when the process may also end through a sanitizer's report instead of the signal.
  int dies_of;
};

// A write to a page that may not be written: a fault raised by the processor.
void WriteToProtectedPage() {
  void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile char*>(page) = 1;
}

// Runs `body` in a child process; the child's wait status, or -1 when there is no child.
int StatusOfChild(const std::function<void()>& body) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child ? status : -1;
}

// What a crashed program wrote to `pty` entered the alternate screen and then showed the
// cursor and left it again, and the terminal's settings are those from before the start.
::testing::AssertionResult TerminalGivenBack(Pty& pty) {
  pty.Drain();
  const std::string out = pty.Output();
  const size_t entered = out.find("\x1b[?1049h");
  if (entered == std::string::npos)
    return ::testing::AssertionFailure() << "never entered the alternate screen";
  if (out.find("\x1b[?25h", entered) == std::string::npos)
    return ::testing::AssertionFailure() << "the cursor was not shown again";
  if (out.find("\x1b[?1049l", entered) == std::string::npos)
    return ::testing::AssertionFailure() << "the alternate screen was not left";
  if (!SameTermios(pty.Current(), pty.Saved()))
    return ::testing::AssertionFailure() << "the terminal settings were not restored";
  return ::testing::AssertionSuccess();
}

class ProgramCrash : public ::testing::TestWithParam<CrashCase> {};

TEST_P(ProgramCrash, RestoresTheTerminalAndDies) {
  struct Crashing : EchoModel {
    explicit Crashing(void (*how)()) : crash(how) {}
    Cmd Init() override {
      crash();
      return {};
    }
    void (*crash)();
  };
  Pty pty;
  const int status = StatusOfChild([&] {
    Crashing model(GetParam().crash);
    Program program(
        model,
        ProgramOptions{.alt_screen = true, .input_fd = pty.Slave(), .output_fd = pty.Slave()});
    (void)program.Run();
  });
  ASSERT_NE(status, -1);
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (GetParam().dies_of != 0) {
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), GetParam().dies_of);
  }
  EXPECT_TRUE(TerminalGivenBack(pty));
}

INSTANTIATE_TEST_SUITE_P(Crashes, ProgramCrash,
                         ::testing::Values(CrashCase{"abort", [] { std::abort(); }, SIGABRT},
                                           CrashCase{"terminate", [] { std::terminate(); },
                                                     SIGABRT},
                                           CrashCase{"fault", WriteToProtectedPage, 0},
                                           CrashCase{"raised", [] { raise(SIGBUS); }, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

// A child program that runs out of stack, on the message loop or on a command's thread, still
// gives the terminal back: its crash handler runs on a stack of its own.
TEST(ProgramCrash, StackOverflowRestoresTheTerminal) {
  for (const char* where : {"loop", "task"}) {
    SCOPED_TRACE(where);
    Pty pty;
    const int status = StatusOfChild([&] {
      dup2(pty.Slave(), 0);
      dup2(pty.Slave(), 1);
      execl(KESTU_CRASH_CHILD, KESTU_CRASH_CHILD, where, static_cast<char*>(nullptr));
      _exit(127);
    });
    ASSERT_NE(status, -1);
    // The signal, or a sanitizer's report and exit.
    EXPECT_FALSE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 127));
    EXPECT_TRUE(TerminalGivenBack(pty));
  }
}

TEST(TerminalSize, ReadsThePtyOrExplainsTheError) {
  Pty pty;
  auto size = TerminalSize(pty.Slave());
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 40);
  EXPECT_EQ(size->height, 10);

  EXPECT_EQ(TerminalSize(-1).error(), "bad file descriptor");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(TerminalSize(fds[1]).error(), "inappropriate ioctl for device");
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace kestu::term
