#pragma once

// A private, real single-node Slurm for one test program (munged, slurmctld and slurmd from
// Debian's packages), run by the slurm-keeper script beside this file: started when the object
// is made, and stopped with every job and daemon by pid when it goes, or by the keeper on its
// own when the test program dies first.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/keeper.h"

namespace slurmcluster {

// How slurmd tracks a job's processes: in cgroup v1 groups named after the job, or by their
// parents, in which case only the job's environment names it.
enum class Tracking { kCgroup, kLinuxproc };

class Cluster {
 public:
  explicit Cluster(Tracking tracking);
  ~Cluster();
  Cluster(const Cluster&) = delete;
  Cluster& operator=(const Cluster&) = delete;

  bool ready() const { return ready_; }
  // Why the cluster is not ready: Slurm cannot run on this machine, or it failed to start.
  const std::string& why() const { return why_; }
  // Seconds from the keeper's start until the node took jobs.
  double readyAfter() const { return readyAfter_; }

  struct Job {
    int pid = -1;  // the job's task, on this host
    std::string id;
  };
  // Runs `sleep <seconds>` as a one-task job with srun; the job once its task runs, or none.
  std::optional<Job> Run(int seconds);

 private:
  std::string dir_;
  std::unique_ptr<testsupport::Keeper> keeper_;
  bool ready_ = false;
  std::string why_;
  double readyAfter_ = 0;
  int jobs_ = 0;
  std::vector<std::unique_ptr<e2e::Child>> sruns_;
};

}  // namespace slurmcluster
