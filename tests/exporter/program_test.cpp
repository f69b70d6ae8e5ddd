// The program's start: --version and --help, and every way a start can fail, with its exit
// status and a message that names what was wrong.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <re2/re2.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/e2e/harness.h"
#include "tests/support/exporter.h"

namespace {

using namespace std::chrono_literals;

// Runs the built exporter as a child process and judges it from outside. Runs expected to end by
// themselves go through e2e::Run and are checked by exit status and output; the one that stays up
// is checked through its metrics. The flag list is taken from the program's own help text, so a
// new flag there is checked with no change here.
std::string exporterPath() { return std::string(KESTU_BINARY_DIR) + "/kestu-exporter"; }

TEST(Program, StartsAndRefusals) {
  e2e::TempDir dir;
  // A cert_file with no key_file, so the refusal has to name key_file. The last case reuses this
  // file as a tool that exists but cannot be executed.
  std::string badConfig = dir.Write("web.yml", "tls_server_config:\n  cert_file: x.crt\n");
  struct Case {
    std::vector<std::string> args;
    // 2 goes with a command line that does not parse, 1 with a well-formed flag whose file, host
    // or tool cannot be used.
    int status;
    // Each text must occur somewhere in the output, in no set order. The newline after
    // "--web.listen" keeps a longer flag name from matching.
    std::vector<std::string> says;
  } cases[] = {
      {{"--version"}, 0, {"kestu-exporter 1.0.0\n"}},
      {{"--help"}, 0, {"--web.listen-address", "--collect.timeout"}},
      {{"--web.listen"}, 2, {"unknown flag --web.listen\n", "usage: kestu-exporter"}},
      {{"--collect.timeout=soon"}, 2, {"--collect.timeout", "usage: kestu-exporter"}},
      {{"--web.config.file=" + badConfig}, 1, {badConfig, "key_file"}},
      {{"--web.config.file=" + dir.path() + "/none.yml"}, 1, {dir.path() + "/none.yml"}},
      {{"--web.listen-address=no-such-host.invalid:9"}, 1, {"no-such-host.invalid"}},
      {{"--hy-smi.path=" + dir.path() + "/none"},
       1,
       {"--hy-smi.path=" + dir.path() + "/none: no such file or directory"}},
      {{"--hy-smi.path=" + dir.path()}, 1, {"a directory, not a program"}},
      {{"--hy-smi.path=" + badConfig}, 1, {"this user may not run it"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> argv{exporterPath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = e2e::Run(argv, {}, 10s);
    EXPECT_EQ(r.status, c.status) << r.out;
    for (const auto& s : c.says) EXPECT_NE(r.out.find(s), std::string::npos) << r.out;
  }
}

// The tool that --hy-smi.path names runs, with no hy-smi on PATH at all; --no-collect leaves
// a source out of every scrape.
TEST(Program, TheToolAtAPathAndSourcesLeftOut) {
  testsupport::Exporter e(
      {{"PATH", "/usr/bin:/bin"}},
      {"--hy-smi.path=" + std::string(KESTU_SIM_DIR) + "/hy-smi", "--no-collect.ecc"});
  auto line = testsupport::WaitForSeries(e, "kestu_collector_success", {{"source", "status"}}, 20s);
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->ends_with(" 1")) << *line;
  auto body = testsupport::HttpGet(e.MetricsUrl()).body;
  // Shows that the body holds real series; an empty one would pass the two absence checks below.
  EXPECT_TRUE(body.contains("kestu_tool_runs_total{source=\"status\"}")) << body;
  EXPECT_FALSE(body.contains("source=\"ecc\"")) << body;
  EXPECT_FALSE(body.contains("kestu_dcu_ecc_enabled")) << body;
}

// Every flag the usage lists is documented in the manual page and the README.
TEST(Program, EveryFlagIsDocumented) {
  auto help = e2e::Run({exporterPath(), "-h"}, {}, 10s);
  ASSERT_EQ(help.status, 0) << help.out;
  // A file that cannot be opened reads as empty text, so the lookups below fail.
  auto read = [](const std::string& path) {
    std::ifstream in(std::string(KESTU_SOURCE_DIR) + "/" + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  std::string man = read("man/kestu-exporter.1");
  // The page's source escapes hyphens: "\-\-web" becomes "--web".
  RE2::GlobalReplace(&man, R"(\\-)", "-");
  std::string readme = read("README.md");
  // "--[no-]collect.ecc" gives "collect.ecc", looked up as "--collect.ecc".
  const RE2 flag(R"(--(?:\[no-\])?([a-z][a-z.-]*[a-z]))");
  int seen = 0;
  re2::StringPiece rest(help.out);
  std::string word;
  while (RE2::FindAndConsume(&rest, flag, &word)) {
    std::string name = "--" + word;
    ++seen;
    EXPECT_NE(man.find(name), std::string::npos) << name << " not in the manual page";
    EXPECT_NE(readme.find(name), std::string::npos) << name << " not in the README";
  }
  // Without this, a pattern that matched nothing would pass.
  EXPECT_GT(seen, 10);
}

TEST(Program, APortInUseIsNamed) {
  const auto listener = testsupport::ListenOnLoopback(1);
  ASSERT_GE(listener.fd, 0);
  auto r = e2e::Run(
      {exporterPath(), "--web.listen-address=127.0.0.1:" + std::to_string(listener.port)}, {}, 10s);
  // Closed only after the run: the port has to stay taken while the exporter tries to bind it.
  close(listener.fd);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("in use"), std::string::npos) << r.out;
}

}  // namespace
