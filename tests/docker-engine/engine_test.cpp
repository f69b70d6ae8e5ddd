// The container index and kestu against a real Docker Engine of this machine, started for this
// program alone (engine.h). Where no engine can run, every test is skipped and says why.

#include "tests/docker-engine/engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "cmd/kestu/backend/main.h"
#include "docker/find.h"
#include "gpu/hysmi.h"
#include "lib/procfs/reader.h"
#include "sources/workload.h"
#include "tests/e2e/harness.h"
#include "utils/init.h"

namespace procfs = kestu::procfs;

namespace {

using ::testing::HasSubstr;

std::set<int> PidsOf(const std::map<std::string, std::vector<kestu::docker::ContainerPsInfo>>& m,
                     const std::string& id) {
  std::set<int> out;
  if (auto it = m.find(id); it != m.end())
    for (const auto& p : it->second) out.insert(p.Pid);
  return out;
}

// The process's cgroup path names the container: the kernel's word that it runs inside it.
bool InContainer(int pid, const std::string& id) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cgroup");
  std::stringstream all;
  all << in.rdbuf();
  return all.str().find(id) != std::string::npos;
}

class RealEngine : public ::testing::Test {
 protected:
  // One engine and two containers for the whole program: one process in the first, two in
  // the second.
  static void SetUpTestSuite() {
    engine = new dockerengine::Engine;
    if (!engine->ready()) return;
    std::fprintf(stderr, "engine answered after %.2f s, ready with its image after %.2f s\n",
                 engine->answeredAfter(), engine->readyAfter());
    single = engine->Run({"sleep", "3601"});
    pair = engine->Run({"sh", "-c", "sleep 3602 & exec sleep 3603"});
  }
  static void TearDownTestSuite() {
    delete engine;
    engine = nullptr;
  }
  void SetUp() override {
    if (!engine->ready()) GTEST_SKIP() << "no Docker Engine: " << engine->why();
    ASSERT_FALSE(single.empty());
    ASSERT_FALSE(pair.empty());
    // The pair's second sleep is forked by sh; wait until the engine lists it.
    for (int i = 0; i < 100 && engine->TopPids(pair).size() < 2; ++i) usleep(20000);
    for (const char* v : {"DOCKER_API_VERSION", "DOCKER_CERT_PATH", "DOCKER_TLS_VERIFY"})
      unsetenv(v);
    setenv("DOCKER_HOST", engine->Host().c_str(), 1);
  }

  static std::set<int> Top(const std::string& id) {
    auto pids = engine->TopPids(id);
    return {pids.begin(), pids.end()};
  }

  static dockerengine::Engine* engine;
  static std::string single, pair;
};

dockerengine::Engine* RealEngine::engine = nullptr;
std::string RealEngine::single;
std::string RealEngine::pair;

TEST_F(RealEngine, TheIndexHoldsExactlyTheContainersProcesses) {
  auto index = kestu::docker::NewContainersInfo();
  auto ps = index->GetProcessIdInDocker(true);
  ASSERT_TRUE(ps) << ps.error();
  std::set<std::string> ids;
  for (const auto& [id, processes] : *ps) ids.insert(id);
  EXPECT_EQ(ids, (std::set<std::string>{single, pair}));
  EXPECT_EQ(PidsOf(*ps, single), Top(single));
  EXPECT_EQ(PidsOf(*ps, pair), Top(pair));
  EXPECT_EQ(PidsOf(*ps, pair).size(), 2u);
  for (const auto& id : {single, pair}) {
    for (int pid : PidsOf(*ps, id)) EXPECT_TRUE(InContainer(pid, id)) << pid << " in " << id;
  }
  for (const auto& [id, processes] : *ps) {
    for (const auto& p : processes) {
      EXPECT_NE(p.Pid, getpid());
      EXPECT_THAT(p.Cmd, HasSubstr("sleep 360"));
      EXPECT_EQ(p.Uid, "root");
    }
  }
}

// Without asking the engine: each process's control groups name its container, by the short
// id the engine gives it.
TEST_F(RealEngine, TheGroupsOfAContainersProcessesNameIt) {
  const procfs::Reader host("/proc");
  for (const auto& id : {single, pair}) {
    for (int pid : Top(id)) {
      auto process = host.Open(pid);
      ASSERT_TRUE(process) << process.error();
      EXPECT_EQ(kestu::sources::ReadWorkload(*process).container, id.substr(0, 12)) << pid;
    }
  }
  auto self = host.Open(getpid());
  ASSERT_TRUE(self) << self.error();
  EXPECT_EQ(kestu::sources::ReadWorkload(*self).container, "");
}

TEST_F(RealEngine, ADeviceProcessInAContainerIsMarked) {
  int inside = *Top(single).begin();
  setenv("PATH", (e2e::SimDir() + ":" + getenv("PATH")).c_str(), 1);
  setenv("HYSMI_SIM_PIDS", (std::to_string(inside) + "," + std::to_string(getpid())).c_str(), 1);
  kestu::utils::Init();
  kestu::gpu::Init();
  kestu::docker::Init();
  kestu::backend::Init();
  // The start-up's container query runs beside the screen; the set is filled once it answers.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!kestu::backend::DockerPidInfo->GetPidInfo().contains(inside) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kestu::backend::Stop();
  std::map<int32_t, bool> marked;
  for (const auto& [device, rows] : kestu::backend::GetDCUProcessInfo()) {
    for (const auto& row : rows) marked[row.Pid()] = row.InDocker();
  }
  EXPECT_EQ(marked, (std::map<int32_t, bool>{{inside, true}, {getpid(), false}}));
}

TEST_F(RealEngine, AContainerStoppedBetweenListAndInspectFailsTheQueryOnly) {
  std::string doomed = engine->Run({"sleep", "3604"});
  ASSERT_FALSE(doomed.empty());
  std::atomic<bool> stopped = false;
  // What went by, for a failure to show: the request lines and the stop's answer.
  std::mutex seenLock;
  std::string seen;
  dockerengine::Interposer proxy(engine->SocketPath(), engine->Dir(), [&](const std::string& line) {
    std::string stop;
    if (!stopped && line.find("/containers/" + doomed + "/json") != std::string::npos) {
      auto r = engine->Docker({"stop", "--time", "0", doomed});
      stopped = r.status == 0;
      stop = " -> stop: " + std::to_string(r.status) + " " + r.out;
    }
    std::lock_guard guard(seenLock);
    seen += line + stop + "\n";
  });
  ASSERT_TRUE(proxy.ok());
  setenv("DOCKER_HOST", proxy.Host().c_str(), 1);
  auto index = kestu::docker::NewContainersInfo();
  auto err = index->Update();
  if (!stopped) {
    std::lock_guard guard(seenLock);
    const auto state = engine->Docker(
        {"inspect", "--format", "{{.State.Status}} {{.State.ExitCode}} {{.State.Error}}", doomed});
    ADD_FAILURE() << "the container was not stopped on its inspection: [" << doomed
                  << "], now: " << state.out << "\n"
                  << seen;
  }
  ASSERT_TRUE(err);
  EXPECT_THAT(*err, HasSubstr(doomed));
  EXPECT_THAT(*err, HasSubstr("is not running"));
  auto ps = index->GetProcessIdInDocker(false);
  ASSERT_TRUE(ps) << ps.error();
  EXPECT_TRUE(ps->empty());
  // Once the stopped container is out of the list, the next query succeeds.
  ASSERT_EQ(engine->Docker({"rm", doomed}).status, 0);
  ps = index->GetProcessIdInDocker(true);
  ASSERT_TRUE(ps) << ps.error();
  EXPECT_EQ(ps->size(), 2u);
}

TEST_F(RealEngine, AFixedApiVersion) {
  struct Case {
    const char* version;
    const char* refusal;  // null when the engine serves it
  };
  const Case cases[] = {
      {"1.41", nullptr},
      {"1.24", nullptr},
      {"1.60", "client version 1.60 is too new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    setenv("DOCKER_API_VERSION", c.version, 1);
    auto index = kestu::docker::NewContainersInfo();
    auto err = index->Update();
    auto ps = index->GetProcessIdInDocker(false);
    ASSERT_TRUE(ps) << ps.error();
    if (c.refusal) {
      ASSERT_TRUE(err);
      EXPECT_THAT(*err, HasSubstr(c.refusal));
      EXPECT_TRUE(ps->empty());
    } else {
      EXPECT_FALSE(err) << *err;
      EXPECT_EQ(PidsOf(*ps, single), Top(single));
      EXPECT_EQ(PidsOf(*ps, pair), Top(pair));
    }
  }
}

// A process row's words with its %CPU, a lifetime average that moves while the process is
// young, left out.
std::string WithoutCpu(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words{std::istream_iterator<std::string>(in), {}};
  // "│", DCU, PID, USER, DCU-MEM, SDMA, %CPU, ...
  if (words.size() > 6) words.erase(words.begin() + 6);
  std::string out;
  for (const auto& w : words) out += w + " ";
  return out;
}

// The process table has no container mark: a container's process is drawn the same whether
// the engine answered or refused kestu's version.
TEST_F(RealEngine, TheScreenIsTheSameWhenTheEngineRefusesTheVersion) {
  int inside = *Top(single).begin();
  auto processRows = [&](const std::string& version) {
    e2e::Tmux t;
    t.Start(e2e::KestuCommand({{"DOCKER_HOST", engine->Host()},
                               {"DOCKER_API_VERSION", version},
                               {"HYSMI_SIM_STATIC", "1"},
                               {"HYSMI_SIM_PIDS", std::to_string(inside)}}),
            120, 60);
    std::vector<std::string> rows;
    if (!t.WaitForText("sleep 3601")) {
      ADD_FAILURE() << t.Text();
      return rows;
    }
    auto screen = t.Screen();
    auto title = std::ranges::find_if(
        screen, [](const std::string& l) { return l.find(" Processes:") != std::string::npos; });
    for (auto line = title; line != screen.end(); ++line)
      rows.push_back(line->find(" sleep 3601") == std::string::npos ? *line : WithoutCpu(*line));
    t.SendKeys({"q"});
    EXPECT_EQ(t.WaitForExit(), 0);
    return rows;
  };
  auto served = processRows("1.41");
  auto refused = processRows("1.60");
  ASSERT_FALSE(served.empty());
  EXPECT_EQ(served, refused);
}

}  // namespace
