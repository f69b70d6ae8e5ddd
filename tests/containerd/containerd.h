#pragma once

// A private, real containerd for one test program (the one docker.io brings), run by the
// containerd-keeper script beside this file in a namespace of its own, with a busybox image
// imported: started when the object is made, and stopped with every container by pid when it
// goes, or by the keeper on its own when the test program dies first.

#include <memory>
#include <string>
#include <vector>

#include "tests/support/keeper.h"

namespace containerdtest {

class Containerd {
 public:
  Containerd();
  Containerd(const Containerd&) = delete;
  Containerd& operator=(const Containerd&) = delete;

  bool ready() const { return ready_; }
  // Why containerd is not ready: it cannot run on this machine, or it failed to start.
  const std::string& why() const { return why_; }
  double readyAfter() const { return readyAfter_; }

  // Starts a container `id` of the busybox image with `ctr run`, running `command`; the host
  // pid of its task, or -1.
  int Run(const std::string& id, const std::vector<std::string>& command) const;

 private:
  std::string dir_;
  std::string namespace_;
  std::unique_ptr<testsupport::Keeper> keeper_;
  bool ready_ = false;
  std::string why_;
  double readyAfter_ = 0;
};

// A full container id as runtimes make them: 64 random hex digits.
std::string RandomId();

}  // namespace containerdtest
