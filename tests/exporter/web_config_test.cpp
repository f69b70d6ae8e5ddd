// A web config the exporter cannot use stops it at start, with status 1 and a message that
// names the file and the field, before it listens anywhere.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/harness.h"

extern char** environ;

namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

struct Ended {
  int status = -1;   // the exit status; -1 when it did not exit by itself in time
  std::string said;  // standard output and standard error
};

// Runs the exporter to its end (killed past 10 s), its output in a file of `dir`.
Ended RunExporter(const e2e::TempDir& dir, const std::vector<std::string>& flags) {
  std::vector<std::string> argv = {std::string(KESTU_BINARY_DIR) + "/kestu-exporter"};
  argv.insert(argv.end(), flags.begin(), flags.end());
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::string log = dir.path() + "/exporter.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Ended ended;
  if (spawned != 0) return ended;
  int wstatus = 0;
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  if (WIFEXITED(wstatus)) ended.status = WEXITSTATUS(wstatus);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  ended.said = text.str();
  return ended;
}

TEST(ExporterWebConfig, UnusableFileStopsTheStartNamingFileAndField) {
  e2e::TempDir dir;
  struct Case {
    std::string file;  // in the temp dir; written unless `yaml` is null
    const char* yaml;
    std::string says;
  };
  const Case cases[] = {
      {"missing.yml", nullptr, "No such file"},
      {"hash.yml", "basic_auth_users:\n  prom: plain-text\n",
       "basic_auth_users.prom: not a bcrypt hash"},
      {"yaml.yml", "tls_server_config: [\n", "invalid YAML at line"},
      {"nokey.yml", "tls_server_config:\n  cert_file: server.crt\n",
       "tls_server_config.key_file: missing"},
      {"nocert.yml", "tls_server_config:\n  cert_file: gone.crt\n  key_file: gone.key\n",
       "tls_server_config.cert_file: cannot read"},
      {"field.yml", "tls_server_config:\n  cert_file: a\n  key_file: b\n  min_version: TLS9\n",
       "tls_server_config.min_version: unknown version"},
  };
  for (const Case& c : cases) {
    if (c.yaml != nullptr) dir.Write(c.file, c.yaml);
    Ended ended = RunExporter(dir, {"--web.listen-address=127.0.0.1:0",
                                    "--web.config.file=" + dir.path() + "/" + c.file});
    EXPECT_EQ(ended.status, 1) << c.file << ": " << ended.said;
    EXPECT_THAT(ended.said, HasSubstr(dir.path() + "/" + c.file)) << c.file;
    EXPECT_THAT(ended.said, HasSubstr(c.says)) << c.file;
  }
}

}  // namespace
