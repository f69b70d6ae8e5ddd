// The Docker Engine as kestu finds it at start: answering, absent, answering garbage, never
// answering, or losing a container between the list and its inspection. In every case kestu
// starts and draws; the engine is asked once, at start.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/e2e/harness.h"
#include "tests/fake-docker/launch.h"

namespace e2e {
namespace {

constexpr int kWidth = 120;

const char* kState = R"({"containers": [
  {"Id": "aaa111aaa111", "Names": ["/train"],
   "top": {"Titles": ["UID", "PID", "PPID", "C", "STIME", "TTY", "TIME", "CMD"],
           "Processes": [["root", "1", "0", "0", "10:00", "?", "00:00:01", "init"]]}},
  {"Id": "bbb222bbb222", "Names": ["/serve"],
   "top": {"Titles": ["PID", "CMD"], "Processes": [["2", "serve"]]}}]})";

void ExpectDraws(const std::string& dockerHost, std::chrono::seconds startWithin) {
  Tmux t;
  t.Start(KestuCommand({{"DOCKER_HOST", dockerHost}}), kWidth, 70);
  ASSERT_TRUE(t.WaitForText(" Processes:", startWithin)) << t.Text();
  EXPECT_TRUE(t.PanelsSettle(kWidth));
  t.SendKeys({"q"});
  EXPECT_EQ(t.WaitForExit(), 0);
  EXPECT_TRUE(t.TerminalRestored());
}

int Count(const std::vector<std::string>& lines, const std::string& needle) {
  int n = 0;
  for (const auto& l : lines) n += l.find(needle) != std::string::npos;
  return n;
}

TEST(Docker, AnsweringEngineIsAskedOnceAtStart) {
  fakedocker::FakeDockerd daemon(FakeDockerPath(), kState);
  ASSERT_TRUE(daemon.ready());
  ExpectDraws(daemon.DockerHost(), 15s);
  const auto requests = daemon.Requests();
  EXPECT_EQ(Count(requests, "/containers/json "), 1);
  EXPECT_EQ(Count(requests, "/containers/aaa111aaa111/top"), 1);
  EXPECT_EQ(Count(requests, "/containers/bbb222bbb222/top"), 1);
}

TEST(Docker, AbsentEngine) { ExpectDraws("unix:///nonexistent/docker.sock", 15s); }

TEST(Docker, FaultyEngines) {
  for (const std::string mode : {"garbage", "vanish", "close"}) {
    SCOPED_TRACE(mode);
    fakedocker::FakeDockerd daemon(FakeDockerPath(), kState, {.mode = mode});
    ASSERT_TRUE(daemon.ready());
    ExpectDraws(daemon.DockerHost(), 15s);
  }
}

// An engine that never answers: kestu draws, and quits on q without waiting for the query.
TEST(Docker, EngineThatNeverAnswers) {
  fakedocker::FakeDockerd daemon(FakeDockerPath(), kState, {.mode = "hang"});
  ASSERT_TRUE(daemon.ready());
  ExpectDraws(daemon.DockerHost(), 25s);
}

// The first frame does not wait for the engine: it is drawn while the engine holds the query
// unanswered, and the query goes on once the engine answers.
TEST(Docker, TheFirstFrameIsDrawnWhileTheEngineHoldsTheQuery) {
  fakedocker::FakeDockerd daemon(FakeDockerPath(), kState);
  ASSERT_TRUE(daemon.ready());
  daemon.Pause();
  Tmux t;
  t.Start(KestuCommand({{"DOCKER_HOST", daemon.DockerHost()}}), kWidth, 70);
  ASSERT_TRUE(t.WaitForText(" Processes:", 25s)) << t.Text();
  daemon.Resume();
  auto deadline = std::chrono::steady_clock::now() + 15s;
  while (Count(daemon.Requests(), "/containers/aaa111aaa111/top") == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(Count(daemon.Requests(), "/containers/aaa111aaa111/top"), 1);
  t.SendKeys({"q"});
  EXPECT_EQ(t.WaitForExit(), 0);
  EXPECT_TRUE(t.TerminalRestored());
}

}  // namespace
}  // namespace e2e
