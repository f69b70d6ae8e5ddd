#include "lib/term/program.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "lib/tasks/signal_stack.h"
#include "lib/term/keys.h"
#include "lib/term/renderer.h"
#include "lib/term/session.h"
#include "lib/term/signals.h"
#include "lib/term/watch.h"
#include "lib/term/workers.h"
#include "lib/text/syserror.h"

namespace kestu::term {
namespace {

// Signal handlers and the crash restore are process-wide, so only one program runs at a time.
std::atomic<bool> program_running{false};

class RunningGuard {
 public:
  bool Acquire() { return owned_ = !program_running.exchange(true); }
  ~RunningGuard() {
    if (owned_) program_running.store(false);
  }

 private:
  bool owned_ = false;
};

class HandlersGuard {
 public:
  ~HandlersGuard() { SignalHandlers::Uninstall(); }
};

// Milliseconds until `deadline` for poll(), or -1 (wait for ever) without one.
int PollTimeout(std::optional<KeyDecoder::Clock::time_point> deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - KeyDecoder::Clock::now());
  return static_cast<int>(std::max<int64_t>(left.count(), 0));
}

}  // namespace

struct Program::Impl {
  Model& model;
  ProgramOptions options;
  std::atomic<int> terminating_signal{0};
  std::atomic<uint64_t> wakeups{0};

  std::expected<void, std::string> Run();
};

namespace {

// One run of the message loop over an open session.
class Loop {
 public:
  Loop(Model& model, Session& session, Mailbox& mailbox, std::atomic<uint64_t>& wakeups,
       const ProgramOptions& options)
      : model_(model),
        session_(session),
        mailbox_(mailbox),
        workers_(mailbox),
        renderer_(session.OutputFd(), 0, 0),
        watch_(session.InputFd(), SignalHandlers::ReadFd(), keys_, options.interrupt_keys,
               options.interrupt),
        wakeups_(wakeups),
        after_frame_(options.after_frame) {}

  // Why the loop ended other than by a quit or a signal, if it did.
  const std::optional<std::string>& Failure() const { return failure_; }

  // Returns the signal that ended the loop, or 0 after a quit.
  int Run() {
    Resize();
    Cmd first = Step([&] { return model_.Init(); });
    workers_.Start(std::move(first));
    const UpdateWatch::Read early = std::exchange(early_, {});
    HandleEarly(early);
    while (!done_) WaitAndHandle();
    // The commands still running are cut short: the program is ending, and the workers wait
    // for every one of them.
    watch_.Interrupt();
    return signal_;
  }

 private:
  void WaitAndHandle() {
    pollfd fds[3] = {{mailbox_.WakeFd(), POLLIN, 0},
                     {SignalHandlers::ReadFd(), POLLIN, 0},
                     {session_.InputFd(), POLLIN, 0}};
    int ready = poll(fds, 3, PollTimeout(keys_.Deadline()));
    wakeups_.fetch_add(1, std::memory_order_relaxed);
    if (ready < 0) {
      if (errno != EINTR) End(SIGHUP);
      return;
    }
    if (fds[1].revents != 0) HandleSignals();
    if (!done_ && fds[2].revents != 0) HandleInput();
    if (!done_) Dispatch(keys_.Expire(KeyDecoder::Clock::now()));
    if (!done_ && fds[0].revents != 0) HandleMail();
  }

  void HandleSignals() {
    unsigned char sigs[16];
    ssize_t n = read(SignalHandlers::ReadFd(), sigs, sizeof sigs);
    for (ssize_t i = 0; i < n && !done_; ++i) HandleSignal(sigs[i]);
  }

  void HandleSignal(int sig) {
    if (sig == SIGWINCH) {
      // Update draws the frame at the new size.
      Handle(Msg(Resize()));
    } else {
      End(sig);
    }
  }

  // What the watch read while the model's step ran, in the order the loop reads it.
  void HandleEarly(const UpdateWatch::Read& early) {
    for (int sig : early.signals) {
      if (!done_) HandleSignal(sig);
    }
    if (!done_) Dispatch(early.keys);
    if (!done_ && early.input_gone) Gone();
  }

  void HandleInput() {
    char bytes[1024];
    ssize_t n = read(session_.InputFd(), bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // End of file or an error (EIO after a hangup): the terminal is gone.
    if (n <= 0) return Gone();
    Dispatch(keys_.Feed(std::string_view(bytes, static_cast<size_t>(n)), KeyDecoder::Clock::now()));
  }

  void HandleMail() {
    for (const Msg& msg : mailbox_.Take()) {
      if (!done_) Handle(msg);
    }
  }

  // Keys are handled in the order they were typed: those the watch reads while one of them is
  // being handled wait behind the ones read before them.
  void Dispatch(const std::vector<KeyMsg>& keys) {
    pending_keys_.insert(pending_keys_.end(), keys.begin(), keys.end());
    if (dispatching_) return;
    dispatching_ = true;
    while (!done_ && !pending_keys_.empty()) {
      const KeyMsg key = std::move(pending_keys_.front());
      pending_keys_.pop_front();
      Handle(Msg(key));
    }
    dispatching_ = false;
  }

  void Handle(const Msg& msg) {
    // A command cut short by the end of the program brings nothing.
    if (!msg.has_value()) return;
    if (msg.type() == typeid(QuitMsg)) return End(0);
    if (const auto* failed = std::any_cast<CommandFailedMsg>(&msg)) {
      failure_ = "a command failed: " + failed->what;
      return End(0);
    }
    if (const auto* batch = std::any_cast<BatchMsg>(&msg)) {
      for (const Cmd& cmd : batch->cmds) workers_.Start(cmd);
      return;
    }
    Cmd next = Step([&] { return model_.Update(msg); });
    workers_.Start(std::move(next));
    const UpdateWatch::Read early = std::exchange(early_, {});
    HandleEarly(early);
  }

  // One step of the model, watched for ending keys and signals, then its frame. The watch is
  // finished on every way out of the step, a throw included.
  template <typename F>
  Cmd Step(F step) {
    struct Watching {
      UpdateWatch& watch;
      UpdateWatch::Read& read;
      ~Watching() { read = watch.Finish(); }
    };
    Cmd next;
    {
      watch_.Start();
      Watching watching{watch_, early_};
      next = step();
    }
    Draw();
    return next;
  }

  void Draw() {
    // The work of the step was cut short for an end that is on its way: its frame would show
    // what was cut, not the host.
    if (watch_.Interrupted() || !model_.ViewChanged()) return;
    if (!renderer_.Render(model_.ViewTop(renderer_.Height()))) Gone();
    if (after_frame_) after_frame_();
  }

  WindowSizeMsg Resize() {
    auto size = TerminalSize(session_.OutputFd());
    const WindowSizeMsg now{size ? size->width : 0, size ? size->height : 0};
    renderer_.Resize(now.width, now.height);
    return now;
  }

  void Gone() {
    session_.MarkGone();
    End(SIGHUP);
  }

  void End(int signal) {
    done_ = true;
    signal_ = signal;
  }

  Model& model_;
  Session& session_;
  Mailbox& mailbox_;
  Workers workers_;
  Renderer renderer_;
  KeyDecoder keys_;
  UpdateWatch watch_;
  std::atomic<uint64_t>& wakeups_;
  std::function<void()> after_frame_;
  bool done_ = false;
  std::deque<KeyMsg> pending_keys_;
  bool dispatching_ = false;
  int signal_ = 0;
  std::optional<std::string> failure_;
  UpdateWatch::Read early_;
};

}  // namespace

std::expected<void, std::string> Program::Impl::Run() {
  RunningGuard running;
  if (!running.Acquire()) return std::unexpected("another program is running");
  auto mailbox = Mailbox::Open();
  if (!mailbox) return std::unexpected(mailbox.error());
  if (auto installed = SignalHandlers::Install(); !installed) return installed;
  HandlersGuard handlers;
  // The crash handlers give the terminal back even when the loop overflowed its stack.
  tasks::SignalStack signal_stack;
  auto session = Session::Open(options);
  if (!session) return std::unexpected(session.error());
  try {
    Loop loop(model, **session, **mailbox, wakeups, options);
    terminating_signal.store(loop.Run());
    if (loop.Failure()) return std::unexpected(*loop.Failure());
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string("an exception that is not a std::exception"));
  }
  return {};
}

Program::Program(Model& model, ProgramOptions options)
    : impl_(new Impl{model, std::move(options)}) {}

Program::~Program() { delete impl_; }

std::expected<void, std::string> Program::Run() { return impl_->Run(); }

int Program::TerminatingSignal() const { return impl_->terminating_signal.load(); }

uint64_t Program::LoopWakeups() const { return impl_->wakeups.load(std::memory_order_relaxed); }

}  // namespace kestu::term
