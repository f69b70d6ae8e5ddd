/*
 * Starts a private containerd through a keeper process and runs containers in it with the ctr
 * client. The constructor makes a temporary folder, hands it to the keeper and takes the outcome
 * from the keeper's start report. Run then reaches the daemon by the socket in that folder, so it
 * is of use only once ready() is true.
 */
#include "tests/containerd/containerd.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>

#include "tests/e2e/harness.h"

namespace containerdtest {
namespace {

using namespace std::chrono_literals;

const std::string kKeeper = KESTU_SOURCE_DIR "/tests/containerd/containerd-keeper";
const std::string kImage = "docker.io/library/kestu-busybox:latest";

}  // namespace

std::string RandomId() {
  std::random_device random;
  std::string id;
  while (id.size() < 64) id += "0123456789abcdef"[random() % 16];
  return id;
}

Containerd::Containerd() {
  char tmpl[] = "/tmp/kestu-containerd.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    why_ = "cannot make a temporary folder";
    return;
  }
  dir_ = tmpl;
  // mkdtemp makes the folder's name unique, and so the namespace too.
  namespace_ = std::filesystem::path(dir_).filename();
  keeper_ = std::make_unique<testsupport::Keeper>(std::vector<std::string>{kKeeper, dir_}, 60s);
  const auto report = testsupport::ReadStartReport(keeper_->line(), "the containerd keeper");
  ready_ = report.ready;
  readyAfter_ = report.seconds;
  why_ = report.why;
}

int Containerd::Run(const std::string& id, const std::vector<std::string>& command) const {
  const std::vector<std::string> ctr = {"ctr", "--address", dir_ + "/containerd.sock",
                                        "--namespace", namespace_};
  std::vector<std::string> run = ctr;
  run.insert(run.end(), {"run", "--detach", kImage, id});
  run.insert(run.end(), command.begin(), command.end());
  if (e2e::Run(run, {}, 30s).status != 0) return -1;
  std::vector<std::string> list = ctr;
  list.insert(list.end(), {"task", "list"});
  std::istringstream lines(e2e::Run(list, {}, 30s).out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string task;
    int pid = -1;
    // A title row has no number in its second column and is passed over; for id "ab", the row "ab
    // 4301 RUNNING" gives 4301.
    if (fields >> task >> pid && task == id) return pid;
  }
  return -1;
}

}  // namespace containerdtest
