// kestu-fleet: wiring only. Flags, the server's client, one query to see that the server
// answers, then the screen.

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cmd/kestu-fleet/flags.h"
#include "cmd/kestu-fleet/metrics.h"
#include "cmd/kestu-fleet/queries.h"
#include "cmd/kestu-fleet/refresh.h"
#include "cmd/kestu-fleet/screen.h"
#include "cmd/kestu-fleet/server.h"
#include "kestu/version.h"
#include "lib/http/client.h"
#include "lib/term/program.h"

namespace fleet = kestu::fleet;
namespace term = kestu::term;

namespace {

using namespace std::chrono_literals;

// How long the first query may take before the server counts as unreachable.
constexpr auto kStartTimeout = 5s;

void SetAllocatorPolicy() {
  // Each refresh runs on a pool thread; one shared heap keeps each from growing an arena.
  mallopt(M_ARENA_MAX, 1);
  // A large answer's buffers live in their own mappings and go back to the system when freed.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

int Fail(int status, const std::string& line) {
  std::fprintf(stderr, "kestu-fleet: %s\n", line.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  SetAllocatorPolicy();
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto flags = fleet::ParseFlags(args);
  if (!flags) {
    std::fprintf(stderr, "kestu-fleet: %s\n%s", flags.error().c_str(), fleet::Usage().c_str());
    return 2;
  }
  if (flags->help) {
    std::fputs(fleet::Usage().c_str(), stdout);
    return 0;
  }
  if (flags->version) {
    std::printf("kestu-fleet %s\n", kestu::kVersion);
    return 0;
  }
  auto selector = fleet::ParseSelector(flags->selector);
  if (!selector) return Fail(2, "bad flag --selector: " + selector.error());
  auto cancel = std::make_shared<kestu::http::Cancellation>();
  auto opened = fleet::Server::Open(*flags, cancel);
  if (!opened) return Fail(2, opened.error());
  std::shared_ptr<fleet::Server> server = std::move(*opened);

  auto first = server->Query(fleet::Series(fleet::metric::kUp, *selector),
                             std::chrono::duration_cast<std::chrono::milliseconds>(kStartTimeout));
  if (!first) return Fail(1, "the server does not answer: " + first.error());

  auto size = term::TerminalSize(STDOUT_FILENO);
  if (!size) return Fail(1, "no terminal: " + size.error());

  // A large fleet's queries may take the server longer than one interval: the figures then
  // come late rather than never. Past the deadline the server counts as not answering.
  const auto deadline = std::clamp<std::chrono::milliseconds>(2 * flags->refresh, 10s, 60s);
  fleet::ScreenOptions options{
      .server = server->url(),
      .refresh = flags->refresh,
      .run = [server, s = *selector, deadline](
                 const fleet::Want& want) { return fleet::Refresh(*server, s, want, deadline); },
      .cancel = [cancel] { cancel->Cancel(); },
      .size =
          [] {
            auto s = term::TerminalSize(STDOUT_FILENO);
            return s ? *s : term::Size{80, 24};
          },
  };
  int signal = 0;
  {
    fleet::Screen screen(std::move(options));
    term::Program program(screen, {
                                      .alt_screen = true,
                                      .after_frame = [] { malloc_trim(0); },
                                      // "q" may be filter text: the screen's own quit ends the
                                      // queries for it.
                                      .interrupt_keys = {"ctrl+c"},
                                      .interrupt = [cancel] { cancel->Cancel(); },
                                  });
    auto ran = program.Run();
    if (!ran) return Fail(1, ran.error());
    signal = program.TerminatingSignal();
  }
  if (signal != 0) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
  return 0;
}
