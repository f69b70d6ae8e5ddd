// The client and the index against fake-dockerd, a stand-in daemon spoken to over a real
// unix socket (and TLS on 127.0.0.1). Each test sets the Docker variables it needs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "docker/find.h"
#include "lib/dockerapi/client.h"
#include "lib/dockerapi/transport.h"
#include "lib/http/curl_loader.h"
#include "tests/fake-docker/launch.h"
#include "tests/support/tempdir.h"

namespace kestu::docker {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The build directory is a string literal set by the build, so the compiler joins the two parts
// into one path.
const std::string kFake = KESTU_BINARY_DIR "/tests/fake-dockerd";

// Three containers: the default ps table, a table with " Pid " and no ppid, and one with
// no process at all.
const char* kState = R"({
  "api_version": "1.41",
  "containers": [
    {"Id": "aaa111aaa111", "Names": ["/web"], "Image": "nginx",
     "top": {"Titles": ["UID","PID","PPID","C","STIME","TTY","TIME","CMD"],
             "Processes": [["root","4711","4690","0","10:00","?","00:00:01","nginx -g daemon off;"],
                           ["101","4294967297","4711","0","10:00","?","00:00:00","nginx: worker"]]}},
    {"Id": "bbb222bbb222", "Names": ["/job"],
     "top": {"Titles": [" Pid ","COMMAND","cmd"], "Processes": [["900","x","python train.py"]]}},
    {"Id": "ccc333ccc333", "Names": ["/idle"], "top": {"Titles": ["PID"], "Processes": []}}
  ]})";

// Clears the four Docker variables before and after each test, so that neither the caller's
// environment nor an earlier test's settings decide which daemon is asked, and how.
class DaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v :
         {"DOCKER_HOST", "DOCKER_API_VERSION", "DOCKER_CERT_PATH", "DOCKER_TLS_VERIFY"})
      unsetenv(v);
  }
  void TearDown() override { SetUp(); }
  // The daemon object has to outlive the requests of the test: once it is destroyed, the address
  // left in DOCKER_HOST leads nowhere.
  static void UseDaemon(const fakedocker::FakeDockerd& d) {
    setenv("DOCKER_HOST", d.DockerHost().c_str(), 1);
  }
  // DOCKER_API_VERSION set to `version`, or unset when it is null.
  static void FixVersion(const char* version) {
    // Unsetting matters in the loops below, where the version fixed by one case would otherwise
    // carry over into the next.
    if (version)
      setenv("DOCKER_API_VERSION", version, 1);
    else
      unsetenv("DOCKER_API_VERSION");
  }
};

TEST_F(DaemonTest, IndexesTheProcessesOfEveryContainer) {
  fakedocker::FakeDockerd daemon(kFake, kState);
  ASSERT_TRUE(daemon.ready());
  UseDaemon(daemon);
  auto index = NewContainersInfo();
  // NewContainersInfo() also publishes the index it returns as the package-wide ContainerInfo.
  EXPECT_EQ(ContainerInfo, index);
  // With true the index is refreshed from the daemon before it answers, so no separate Update() is
  // needed here.
  auto pids = index->GetProcessIdInDocker(true);
  // The streamed error() is evaluated only when the assertion fails, so a result that holds a
  // value is not asked for its error.
  ASSERT_TRUE(pids) << pids.error();
  // Pid 4294967297 is 2^32 + 1 and is expected as 1, its low 32 bits. In the second container "
  // Pid " has to match despite its blanks and case, the command comes from "cmd" and not from
  // "COMMAND", and the missing user and parent columns give "" and 0. A container without
  // processes keeps an entry with an empty list.
  std::map<std::string, std::vector<ContainerPsInfo>> want = {
      {"aaa111aaa111",
       {{4711, 4690, "root", "nginx -g daemon off;"}, {1, 4711, "101", "nginx: worker"}}},
      {"bbb222bbb222", {{900, 0, "", "python train.py"}}},
      {"ccc333ccc333", {}},
  };
  EXPECT_EQ(*pids, want);
  // The default listing: no query parameters, no ps arguments, the negotiated version.
  EXPECT_THAT(daemon.Requests(),
              ElementsAre("GET /_ping HTTP/1.1", "GET /v1.41/containers/json HTTP/1.1",
                          "GET /v1.41/containers/aaa111aaa111/json HTTP/1.1",
                          "GET /v1.41/containers/aaa111aaa111/top HTTP/1.1",
                          "GET /v1.41/containers/bbb222bbb222/json HTTP/1.1",
                          "GET /v1.41/containers/bbb222bbb222/top HTTP/1.1",
                          "GET /v1.41/containers/ccc333ccc333/json HTTP/1.1",
                          "GET /v1.41/containers/ccc333ccc333/top HTTP/1.1"));
}

TEST_F(DaemonTest, KeepsListEntriesAndInspectRecordsAsTheyCome) {
  fakedocker::FakeDockerd daemon(kFake, kState);
  ASSERT_TRUE(daemon.ready());
  UseDaemon(daemon);
  auto info = getRunningContainerInfo();
  ASSERT_TRUE(info) << info.error();
  // The three maps are keyed by the container id. The image comes from the list entry and the name
  // from the inspect record, where it keeps its leading slash.
  EXPECT_EQ(info->listInfo.at("aaa111aaa111").at("Image"), "nginx");
  EXPECT_EQ(info->inspectInfo.at("bbb222bbb222").at("Name"), "/job");
  // The titles survive even though the table has no rows.
  EXPECT_EQ(info->topInfo.at("ccc333ccc333").titles, std::vector<std::string>{"PID"});
}

TEST_F(DaemonTest, NoRunningContainerGivesAnEmptyIndex) {
  fakedocker::FakeDockerd daemon(kFake, R"({"containers": []})");
  ASSERT_TRUE(daemon.ready());
  UseDaemon(daemon);
  auto pids = NewContainersInfo()->GetProcessIdInDocker(true);
  // No containers is a success with an empty map, not an error.
  ASSERT_TRUE(pids) << pids.error();
  EXPECT_TRUE(pids->empty());
}

TEST_F(DaemonTest, NegotiatesTheApiVersion) {
  struct Case {
    // The value is pasted into the state as raw JSON, which is why the version strings carry their
    // own quotes and "null" has none.
    const char* announced;  // JSON value of api_version in the state, or null for no header
    const char* minimum;    // the oldest version the daemon serves, or null for any
    const char* fixed;      // DOCKER_API_VERSION, or null
    std::vector<std::string> requests;
  };
  // The client takes the version the daemon announces, but no higher than 1.51: an announced 1.52
  // still gives /v1.51. Without an announcement it falls back to 1.24. A fixed version is used as
  // it stands and saves the ping, so those cases expect a single request.
  const Case cases[] = {
      {"\"1.41\"",
       nullptr,
       nullptr,
       {"GET /_ping HTTP/1.1", "GET /v1.41/containers/json HTTP/1.1"}},
      {"\"1.45\"",
       nullptr,
       nullptr,
       {"GET /_ping HTTP/1.1", "GET /v1.45/containers/json HTTP/1.1"}},
      // A current engine: newer than this client, and refusing clients below 1.44.
      {"\"1.51\"", "1.44", nullptr, {"GET /_ping HTTP/1.1", "GET /v1.51/containers/json HTTP/1.1"}},
      {"\"1.52\"", "1.44", nullptr, {"GET /_ping HTTP/1.1", "GET /v1.51/containers/json HTTP/1.1"}},
      {"null", nullptr, nullptr, {"GET /_ping HTTP/1.1", "GET /v1.24/containers/json HTTP/1.1"}},
      {"\"1.41\"", nullptr, "1.30", {"GET /v1.30/containers/json HTTP/1.1"}},
      {"\"1.51\"", "1.44", "1.44", {"GET /v1.44/containers/json HTTP/1.1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.announced) + " " + (c.minimum ? c.minimum : "-") + " " +
                 (c.fixed ? c.fixed : "-"));
    // The object stays open until the brace added at the daemon's start, so that the minimum can
    // be appended: {"containers": [], "api_version": "1.51", "min_api_version": "1.44"}.
    std::string state = std::string(R"({"containers": [], "api_version": )") + c.announced;
    if (c.minimum) state += std::string(R"(, "min_api_version": ")") + c.minimum + "\"";
    // A new daemon for each case starts with an empty request log, so the comparison below sees
    // this case alone.
    fakedocker::FakeDockerd daemon(kFake, state + "}");
    ASSERT_TRUE(daemon.ready());
    UseDaemon(daemon);
    FixVersion(c.fixed);
    auto info = getRunningContainerInfo();
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(daemon.Requests(), c.requests);
  }
}

// A first update that fails comes back as a message naming what failed, and leaves the index
// empty: a daemon that goes wrong, and a fixed version outside the engine's range.
TEST_F(DaemonTest, AFailedFirstUpdateSaysWhyAndLeavesTheIndexEmpty) {
  // The engine serves 1.44 to 1.51; the last two cases fix a version just below and well above
  // that range.
  const std::string engine =
      R"({"api_version": "1.51", "min_api_version": "1.44", "containers": [{"Id": )"
      R"("aaa111aaa111", "top": {"Titles": ["PID"], "Processes": [["7"]]}}]})";
  struct Case {
    const char* name;
    std::string state;
    // How the fake daemon is to behave; "normal" leaves the refusal to the version check alone.
    const char* mode;
    const char* fixed;  // DOCKER_API_VERSION, or null for none
    std::string want;
  };
  // The expected texts are matched as substrings, since the socket path and the decoder's wording
  // can vary. In "vanish" the failure names the second container, so the first had already been
  // read; the index must still end up empty rather than half filled.
  const Case cases[] = {
      {"vanish", kState, "vanish", nullptr,
       "inspecting container bbb222bbb222: daemon answered 404: No such container: bbb222bbb222"},
      {"garbage", kState, "garbage", nullptr, "decoding container list: "},
      {"close", kState, "close", nullptr, "GET /_ping at unix://"},
      {"too old", engine, "normal", "1.43",
       "daemon answered 400: client version 1.43 is too old. Minimum supported API "
       "version is 1.44"},
      {"too new", engine, "normal", "1.60", "daemon answered 400: client version 1.60 is too new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakedocker::FakeDockerd daemon(kFake, c.state, {.mode = c.mode});
    ASSERT_TRUE(daemon.ready());
    UseDaemon(daemon);
    FixVersion(c.fixed);
    auto index = NewContainersInfo();
    // Update() returns an optional message: a value means failure.
    auto err = index->Update();
    ASSERT_TRUE(err);
    EXPECT_THAT(*err, HasSubstr(c.want));
    // With false the index answers from what it holds and does not ask the daemon again, so this
    // call succeeds after the failed update.
    auto pids = index->GetProcessIdInDocker(false);
    ASSERT_TRUE(pids);
    EXPECT_TRUE(pids->empty());
  }
}

TEST_F(DaemonTest, AFailedUpdateKeepsThePreviousContents) {
  // Created outside the block below, so that the index outlives the daemon that filled it.
  auto index = NewContainersInfo();
  std::string host;
  {
    fakedocker::FakeDockerd daemon(kFake, kState);
    ASSERT_TRUE(daemon.ready());
    UseDaemon(daemon);
    // Kept for the message check, because the daemon object is destroyed at the end of the block.
    host = daemon.DockerHost();
    ASSERT_FALSE(index->Update());
  }
  // The daemon is gone now: its socket no longer exists.
  auto err = index->Update();
  ASSERT_TRUE(err);
  EXPECT_THAT(*err, HasSubstr("cannot connect to the Docker daemon at " + host));
  auto pids = index->GetProcessIdInDocker(false);
  ASSERT_TRUE(pids);
  // All three containers of the first update are still there, the one without processes included.
  EXPECT_EQ(pids->size(), 3u);
  // Asking for a refresh reports the failure instead of quietly handing back the old contents.
  auto again = index->GetProcessIdInDocker(true);
  EXPECT_FALSE(again);
}

TEST_F(DaemonTest, ABadSettingFailsBeforeAnyRequest) {
  // No daemon is started here: the scheme has to be rejected while the settings are read, not by a
  // failed connection.
  setenv("DOCKER_HOST", "ssh://someone@box", 1);
  auto err = NewContainersInfo()->Update();
  ASSERT_TRUE(err);
  EXPECT_THAT(*err, HasSubstr("unsupported DOCKER_HOST"));
}

// The ids come from the daemon; one that is not a container id is never requested.
TEST_F(DaemonTest, AnIdThatIsNotAContainerIdIsRefused) {
  // The samples cover a climbing path, a single dot, a hexadecimal start followed by a climb, an
  // id that is too short and a percent escape.
  for (std::string id :
       {"../../_ping", ".", "0123456789ab/../../_ping", "abc", "0123456789ab%2f"}) {
    SCOPED_TRACE(id);
    // The extra braces make "containers" an array with one object in it: {"containers": [{"Id":
    // "abc"}]}.
    fakedocker::FakeDockerd daemon(kFake, nlohmann::json{{"containers", {{{"Id", id}}}}}.dump());
    ASSERT_TRUE(daemon.ready());
    UseDaemon(daemon);
    auto err = NewContainersInfo()->Update();
    ASSERT_TRUE(err);
    EXPECT_EQ(*err, "invalid container id \"" + id + "\"");
    // The two requests are the ping and the listing; nothing was sent that carries the id.
    EXPECT_EQ(daemon.Requests().size(), 2u);
  }
}

// libcurl folds "." and ".." segments unless told not to; the path must go out as built.
TEST_F(DaemonTest, ThePathGoesOutAsBuilt) {
  fakedocker::FakeDockerd daemon(kFake, kState);
  ASSERT_TRUE(daemon.ready());
  // The address is passed in directly, so this test does not depend on DOCKER_HOST.
  auto config = dockerapi::ConfigFromEnvironment({.docker_host = daemon.DockerHost()});
  ASSERT_TRUE(config);
  // The transport sends the path it is given and negotiates no version, so exactly two requests
  // are expected below.
  dockerapi::Transport transport(*config, {});
  ASSERT_TRUE(transport.Get("/v1.41/containers/./json"));
  ASSERT_TRUE(transport.Get("/v1.41/containers/x/../json"));
  EXPECT_THAT(daemon.Requests(), ElementsAre("GET /v1.41/containers/./json HTTP/1.1",
                                             "GET /v1.41/containers/x/../json HTTP/1.1"));
}

// The loaded libcurl, except that it refuses some options, as a library too old to know them
// does; it notes the protocol mask it is given.
const http::CurlApi* realCurl = nullptr;
// A C function pointer carries no state, so the replacement below reads its instructions from this
// variable. A test has to assign it before it makes a request.
std::vector<CURLoption> refusedOptions;
std::optional<long> protocolMask;

CURLcode RefusingSetopt(CURL* curl, CURLoption option, ...) {
  // A refused option returns before the mask is noted, so protocolMask holds only values that were
  // passed on to the real library.
  if (std::ranges::find(refusedOptions, option) != refusedOptions.end())
    return CURLE_UNKNOWN_OPTION;
  va_list args;
  va_start(args, option);
  CURLcode rc;
  // libcurl numbers its options by argument type, and reading a variadic argument as the wrong
  // type is undefined. CURLOPT_TIMEOUT_MS is 155 and takes a long; CURLOPT_UNIX_SOCKET_PATH is
  // 10231 and takes a pointer.
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    long value = va_arg(args, long);
    if (option == http::kOptProtocols) protocolMask = value;
    rc = realCurl->easy_setopt(curl, option, value);
  } else if (option < CURLOPTTYPE_OFF_T) {  // data and function pointers
    rc = realCurl->easy_setopt(curl, option, va_arg(args, void*));
  } else {
    rc = realCurl->easy_setopt(curl, option, va_arg(args, curl_off_t));
  }
  va_end(args);
  return rc;
}

// Copies the loaded function table and replaces one entry, so everything but setting options goes
// straight to the real library. A fatal assertion cannot be used in a function that returns a
// value; if loading fails, realCurl stays null and the callers stop on that.
http::CurlApi RefusingCurl() {
  const auto& loaded = http::Curl();
  EXPECT_TRUE(loaded) << loaded.error();
  // Set before the table is handed out, because RefusingSetopt() calls through it.
  realCurl = loaded ? *loaded : nullptr;
  http::CurlApi refusing = realCurl ? *realCurl : http::CurlApi{};
  refusing.easy_setopt = RefusingSetopt;
  return refusing;
}

TEST_F(DaemonTest, NoRequestIsMadeWithoutEverySafetyOption) {
  // The clients get a pointer to this table, so it is declared before them and outlives them.
  http::CurlApi refusing = RefusingCurl();
  ASSERT_NE(realCurl, nullptr);
  fakedocker::FakeDockerd daemon(kFake, kState);
  ASSERT_TRUE(daemon.ready());
  // The first case refuses both forms of the protocol option: with just the string form refused,
  // the client would fall back to the mask and go on, as the next test shows.
  struct Case {
    std::vector<CURLoption> refused;
    std::string name;
  } cases[] = {
      {{http::kOptProtocolsStr, http::kOptProtocols}, "CURLOPT_PROTOCOLS"},
      {{CURLOPT_TIMEOUT_MS}, "CURLOPT_TIMEOUT_MS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    refusedOptions = c.refused;
    auto config = dockerapi::ConfigFromEnvironment({.docker_host = daemon.DockerHost()});
    ASSERT_TRUE(config);
    auto client = dockerapi::Client::FromConfig(*config, {.curl = &refusing});
    auto list = client->ContainerList();
    ASSERT_FALSE(list);
    EXPECT_THAT(list.error(), HasSubstr("libcurl refused " + c.name + ":"));
  }
  // Not even the ping may have gone out, since the options are set before the transfer starts.
  EXPECT_TRUE(daemon.Requests().empty());
}

// A libcurl older than 7.85 knows the protocols only as a bit mask: the request goes out,
// restricted to HTTP and HTTPS all the same.
TEST_F(DaemonTest, AnOldLibcurlTakesTheProtocolsAsAMask) {
  http::CurlApi refusing = RefusingCurl();
  ASSERT_NE(realCurl, nullptr);
  fakedocker::FakeDockerd daemon(kFake, kState);
  ASSERT_TRUE(daemon.ready());
  refusedOptions = {http::kOptProtocolsStr};
  // Forgets a mask noted by an earlier test, which could otherwise satisfy the check at the end.
  protocolMask.reset();
  auto config = dockerapi::ConfigFromEnvironment({.docker_host = daemon.DockerHost()});
  ASSERT_TRUE(config);
  auto client = dockerapi::Client::FromConfig(*config, {.curl = &refusing});
  auto list = client->ContainerList();
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->size(), 3u);
  // The mask is 1 | 2 = 3. An optional that was not set compares unequal, so this also proves that
  // the mask form was used.
  EXPECT_EQ(protocolMask, CURLPROTO_HTTP | CURLPROTO_HTTPS);
}

// libcurl 7.29 (CentOS 7) knows neither option: without CURLOPT_PATH_AS_IS the index is asked
// all the same, and said so, but a path libcurl would fold is not sent; without
// CURLOPT_UNIX_SOCKET_PATH no container can be known, the failure says why, and nothing is
// sent.
TEST_F(DaemonTest, AnOldLibcurlGoesWithoutWhatItLacks) {
  http::CurlApi refusing = RefusingCurl();
  ASSERT_NE(realCurl, nullptr);
  // One of the two texts is empty in each case, and the empty error selects the branch in which
  // the query succeeds.
  struct Case {
    CURLoption refused;
    std::string note;   // what the notice says, if the query goes
    std::string error;  // what the failure says, if it does not
  } cases[] = {
      {CURLOPT_PATH_AS_IS, "takes no CURLOPT_PATH_AS_IS", ""},
      {CURLOPT_UNIX_SOCKET_PATH, "", "takes no CURLOPT_UNIX_SOCKET_PATH (libcurl 7.40 or later)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note + c.error);
    fakedocker::FakeDockerd daemon(kFake, kState);
    ASSERT_TRUE(daemon.ready());
    refusedOptions = {c.refused};
    // The callback holds a reference to this list, so it is declared before the client.
    std::vector<std::string> notices;
    auto config = dockerapi::ConfigFromEnvironment({.docker_host = daemon.DockerHost()});
    ASSERT_TRUE(config);
    auto client = dockerapi::Client::FromConfig(
        *config,
        {.curl = &refusing, .notice = [&](const std::string& n) { notices.push_back(n); }});
    auto list = client->ContainerList();
    if (c.error.empty()) {
      ASSERT_TRUE(list) << list.error();
      EXPECT_EQ(list->size(), 3u);
      ASSERT_FALSE(notices.empty());
      EXPECT_THAT(notices[0], HasSubstr(c.note));
      // The count is taken before the folding path is tried; an unchanged count afterwards shows
      // that the request was stopped on this side.
      const size_t sent = daemon.Requests().size();
      dockerapi::Transport transport(*config, {.curl = &refusing});
      auto folded = transport.Get("/v1.41/containers/x/../json");
      ASSERT_FALSE(folded);
      EXPECT_THAT(folded.error(), HasSubstr("segments folded"));
      EXPECT_EQ(daemon.Requests().size(), sent);
    } else {
      ASSERT_FALSE(list);
      EXPECT_THAT(list.error(), HasSubstr(c.error));
      EXPECT_TRUE(daemon.Requests().empty());
    }
  }
  // Leaves no refusal behind for code that uses the replaced function later.
  refusedOptions.clear();
}

TEST_F(DaemonTest, AnOversizedAnswerIsCut) {
  fakedocker::FakeDockerd daemon(kFake, kState);
  ASSERT_TRUE(daemon.ready());
  auto config = dockerapi::ConfigFromEnvironment({.docker_host = daemon.DockerHost()});
  ASSERT_TRUE(config);
  // The listing of three containers is longer than 64 bytes. The call has to fail, not pass on the
  // part that fitted.
  auto client = dockerapi::Client::FromConfig(*config, {.max_body = 64});
  auto list = client->ContainerList();
  ASSERT_FALSE(list);
  EXPECT_THAT(list.error(), HasSubstr("response body exceeds 64 bytes"));
}

TEST_F(DaemonTest, ADaemonThatNeverAnswersFailsWithinTheTimeOut) {
  fakedocker::FakeDockerd daemon(kFake, kState, {.mode = "hang"});
  ASSERT_TRUE(daemon.ready());
  UseDaemon(daemon);
  // The steady clock does not jump when the system time is changed, so the measured span is
  // reliable.
  auto start = std::chrono::steady_clock::now();
  auto info = getRunningContainerInfo();
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(info);
  EXPECT_THAT(info.error(), HasSubstr("timed out"));
  // The bound covers the whole call, so the client's own time limit has to stay below it.
  EXPECT_LT(took, std::chrono::seconds(12));
}

// Certificates made for this test: a CA, a server certificate for 127.0.0.1 signed by it,
// and an unrelated CA.
class Pki {
 public:
  // The commands run in order and stop at the first failure, which leaves ok_ false. Both CAs are
  // named ca.pem in directories of their own, because DOCKER_CERT_PATH names a directory and the
  // test switches between the two.
  explicit Pki(const std::string& dir) : dir_(dir) {
    std::filesystem::create_directories(dir + "/good");
    std::filesystem::create_directories(dir + "/wrong");
    std::string q = " >/dev/null 2>&1";
    // With -nodes the keys are written without a passphrase, so openssl does not stop to ask for
    // one.
    std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    ok_ = Run("openssl req -x509" + ec + " -keyout " + dir + "/ca.key -out " + dir +
              "/good/ca.pem -days 1 -subj /CN=ca" + q) &&
          Run("openssl req -x509" + ec + " -keyout " + dir + "/wrong.key -out " + dir +
              "/wrong/ca.pem -days 1 -subj /CN=ca" + q) &&
          Run("openssl req" + ec + " -keyout " + dir + "/server.key -out " + dir +
              "/server.csr -subj /CN=localhost" + q) &&
          Run("printf 'subjectAltName=IP:127.0.0.1\\n' > " + dir + "/ext.cnf") &&
          Run("openssl x509 -req -in " + dir + "/server.csr -CA " + dir + "/good/ca.pem -CAkey " +
              dir + "/ca.key -CAcreateserial -out " + dir + "/server.pem -days 1 -extfile " + dir +
              "/ext.cnf" + q);
  }
  bool ok() const { return ok_; }
  std::string Cert() const { return dir_ + "/server.pem"; }
  std::string Key() const { return dir_ + "/server.key"; }
  std::string Dir(const char* which) const { return dir_ + "/" + which; }

 private:
  // The result is zero only when the shell could be started and the command succeeded.
  static bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }
  std::string dir_;
  bool ok_ = false;
};

TEST_F(DaemonTest, TlsAlwaysVerifiesTheDaemonsCertificate) {
  // Declared first and so destroyed last: the daemon's certificate files stay in place as long as
  // it runs.
  testsupport::TempDir dir;
  Pki pki(dir.path());
  ASSERT_TRUE(pki.ok());
  fakedocker::FakeDockerd daemon(kFake, kState, {.cert = pki.Cert(), .key = pki.Key()});
  ASSERT_TRUE(daemon.ready());
  ASSERT_GT(daemon.TcpPort(), 0);
  struct Case {
    const char* certDir;
    const char* tlsVerify;
    bool succeeds;
  };
  // The outcome follows the CA directory alone. An empty DOCKER_TLS_VERIFY must not turn the check
  // off, so "wrong" fails with either value.
  const Case cases[] = {
      {"good", "", true}, {"good", "1", true}, {"wrong", "", false}, {"wrong", "1", false}};
  std::string host = "tcp://127.0.0.1:" + std::to_string(daemon.TcpPort());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.certDir) + " verify=" + c.tlsVerify);
    setenv("DOCKER_HOST", host.c_str(), 1);
    setenv("DOCKER_CERT_PATH", pki.Dir(c.certDir).c_str(), 1);
    setenv("DOCKER_TLS_VERIFY", c.tlsVerify, 1);
    auto pids = NewContainersInfo()->GetProcessIdInDocker(true);
    EXPECT_EQ(pids.has_value(), c.succeeds);
    if (pids) {
      EXPECT_EQ(pids->size(), 3u);
    } else {
      // The failure has to come from the TLS layer; a refused connection would not mention SSL.
      EXPECT_THAT(pids.error(), HasSubstr("SSL"));
    }
  }
}

}  // namespace
}  // namespace kestu::docker
