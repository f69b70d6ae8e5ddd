// The Debian package as a user gets it: built by CPack from this build, clean under lintian,
// and its programs working from an unpacked root with the simulated device tool on PATH.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The files of the package; folders are not listed.
const std::set<std::string> kPackaged = {
    "etc/default/kestu-exporter",
    "lib/systemd/system/kestu-exporter.service",
    "usr/bin/kestu",
    "usr/bin/kestu-exporter",
    "usr/bin/kestu-fleet",
    "usr/share/doc/kestu/README.md",
    "usr/share/doc/kestu/changelog.gz",
    "usr/share/doc/kestu/copyright",
    "usr/share/doc/kestu/kestu-rules.yml",
    "usr/share/doc/kestu/prometheus.yml",
    "usr/share/man/man1/kestu-exporter.1.gz",
    "usr/share/man/man1/kestu-fleet.1.gz",
    "usr/share/man/man1/kestu.1.gz",
};

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The body of a GET that answered 200, or nothing.
std::optional<std::string> Get(const std::string& url) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return std::nullopt;
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* out) -> size_t {
        static_cast<std::string*>(out)->append(data, size * n);
        return size * n;
      });
  long code = 0;
  const bool ok = curl_easy_perform(curl) == CURLE_OK &&
                  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK;
  curl_easy_cleanup(curl);
  if (!ok || code != 200) return std::nullopt;
  return body;
}

// The port in the exporter's start line ("... msg=\"kestu-exporter started\" ... ports=N ..."),
// once it is written.
std::optional<std::string> ListeningPort(const std::string& log) {
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find(" ports=");
    if (at != std::string::npos) return line.substr(at + 7, line.find(' ', at + 7) - at - 7);
  }
  return std::nullopt;
}

// One package built and unpacked for the whole suite: CPack takes a few seconds.
class Deb : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    root_ = dir_->path() + "/root";
    RunResult built = e2e::Run(
        {"cpack", "-G", "DEB", "--config", std::string(KESTU_BINARY_DIR) + "/CPackConfig.cmake",
         "-B", dir_->path() + "/out"},
        {}, 120s);
    if (built.status != 0) {
      error_ = "cpack: " + built.out;
      return;
    }
    for (const auto& e : fs::directory_iterator(dir_->path() + "/out")) {
      if (e.path().extension() == ".deb") deb_ = e.path().string();
    }
    if (deb_.empty()) {
      error_ = "cpack made no .deb: " + built.out;
      return;
    }
    RunResult unpacked = e2e::Run({"dpkg", "-x", deb_, root_});
    if (unpacked.status != 0) error_ = "dpkg -x: " + unpacked.out;
  }
  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override { ASSERT_EQ(error_, ""); }

  static std::string Field(const std::string& name) {
    return Trim(e2e::Run({"dpkg-deb", "-f", deb_, name}).out);
  }

  static inline std::unique_ptr<TempDir> dir_;
  static inline std::string deb_, root_, error_;
};

TEST_F(Deb, ControlFieldsComeFromTheBuild) {
  const std::string arch = Trim(e2e::Run({"dpkg", "--print-architecture"}).out);
  EXPECT_EQ(fs::path(deb_).filename(), "kestu_" KESTU_VERSION "_" + arch + ".deb");
  EXPECT_EQ(Field("Package"), "kestu");
  EXPECT_EQ(Field("Version"), KESTU_VERSION);
  EXPECT_EQ(Field("Architecture"), arch);
  // The maintainer scripts' tools, the unit's kill (ExecReload), and the shared libraries
  // dpkg-shlibdeps found.
  const std::string depends = Field("Depends");
  for (const char* dep :
       {"adduser", "init-system-helpers", "procps", "libc6 (>= ", "libstdc++6 (>= "}) {
    EXPECT_NE(depends.find(dep), std::string::npos) << dep << " in " << depends;
  }
  // libcurl is opened at run time, out of dpkg-shlibdeps' sight.
  EXPECT_NE(Field("Recommends").find("libcurl4"), std::string::npos);
  RunResult version = e2e::Run({root_ + "/usr/bin/kestu-exporter", "--version"});
  EXPECT_EQ(Trim(version.out), "kestu-exporter " KESTU_VERSION);
}

TEST_F(Deb, HoldsTheProgramsTheServiceAndItsDefaults) {
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root_)) {
    if (!e.is_directory()) files.insert(fs::relative(e.path(), root_).string());
  }
  EXPECT_EQ(files, kPackaged);
  // The defaults file is the administrator's: an upgrade must not overwrite it.
  EXPECT_EQ(e2e::Run({"dpkg-deb", "-I", deb_, "conffiles"}).out, "/etc/default/kestu-exporter\n");
  for (const char* script : {"postinst", "prerm", "postrm"}) {
    RunResult r = e2e::Run({"sh", "-n", "-c", e2e::Run({"dpkg-deb", "-I", deb_, script}).out});
    EXPECT_EQ(r.status, 0) << script << ": " << r.out;
  }
}

TEST_F(Deb, LintianReportsNoError) {
  RunResult r = e2e::Run({"lintian", "--fail-on", "error", deb_}, {}, 120s);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("\nE: "), std::string::npos) << r.out;
}

TEST_F(Deb, ServiceUnitPassesVerify) {
  // verify resolves the unit's dependencies and its ExecStart inside the root it is given: a
  // root of this host's units with the packaged unit and program put in.
  const fs::path verify = dir_->path() + "/verify";
  const fs::path units = verify / "lib/systemd/system";
  fs::create_directories(units);
  fs::create_directories(verify / "usr/bin");
  fs::copy("/lib/systemd/system", units,
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::copy_file(root_ + "/lib/systemd/system/kestu-exporter.service",
                units / "kestu-exporter.service", fs::copy_options::overwrite_existing);
  fs::copy_file(root_ + "/usr/bin/kestu-exporter", verify / "usr/bin/kestu-exporter");
  // ExecReload sends the signal with the system's kill.
  fs::create_directories(verify / "bin");
  fs::copy_file("/bin/kill", verify / "bin/kill");
  // Its Documentation= names a manual page, which must be one the package installs.
  RunResult r = e2e::Run({"systemd-analyze", "verify", "--root=" + verify.string(),
                          "/lib/systemd/system/kestu-exporter.service"},
                         {{"MANPATH", root_ + "/usr/share/man"}});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
}

TEST_F(Deb, UnpackedKestuShowsTheDevicesAndQuits) {
  Tmux t;
  std::string command = "env " + ShellQuote("PATH=" + SimDir() + ":/usr/bin:/bin") + " " +
                        ShellQuote("DOCKER_HOST=unix:///nonexistent/kestu-deb-test.sock") + " " +
                        ShellQuote(root_ + "/usr/bin/kestu");
  t.Start(command, 120, 60);
  ASSERT_TRUE(t.WaitForText(" DCU: ")) << t.Text();
  t.SendKeys({"q"});
  EXPECT_EQ(t.WaitForExit(), 0) << t.Text();
}

TEST_F(Deb, UnpackedExporterAnswersAScrape) {
  const std::string log = dir_->path() + "/exporter.log";
  // Port 0: the exporter takes a free port and names it on standard error.
  Child exporter({"sh", "-c", "exec \"$0\" \"$@\" 2>\"$KESTU_TEST_LOG\"",
                  root_ + "/usr/bin/kestu-exporter", "--web.listen-address=127.0.0.1:0"},
                 {{"PATH", SimDir() + ":/usr/bin:/bin"},
                  {"DOCKER_HOST", "unix:///nonexistent/kestu-deb-test.sock"},
                  {"KESTU_TEST_LOG", log}});
  std::optional<std::string> port;
  for (auto deadline = std::chrono::steady_clock::now() + 15s;
       !(port = ListeningPort(log)) && std::chrono::steady_clock::now() < deadline;) {
    ASSERT_TRUE(ProcessAlive(exporter.pid())) << "the exporter ended early";
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(port) << "no port named by the exporter";

  const std::optional<std::string> body = Get("http://127.0.0.1:" + *port + "/metrics");
  ASSERT_TRUE(body);
  for (const std::string series : {"kestu_exporter_build_info{version=\"" KESTU_VERSION "\"} 1",
                                   "kestu_collector_success{source=\"status\"} 1",
                                   "kestu_dcu_temperature_celsius{dcu=\"0\"} "}) {
    EXPECT_NE(body->find("\n" + series), std::string::npos) << series << " in\n" << *body;
  }
}

}  // namespace
}  // namespace e2e
