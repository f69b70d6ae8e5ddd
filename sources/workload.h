#pragma once

// Whose work a process is: its container, Kubernetes pod and Slurm job, read from the process's
// control groups (which every container runtime, the kubelet and Slurm name in a way of their
// own) and, for a Slurm job the groups do not name, from the job id in its environment. No
// daemon is asked.

#include <string>
#include <string_view>
#include <vector>

#include "lib/procfs/cgroup.h"
#include "lib/procfs/process.h"

namespace kestu::sources {

// Each field is empty where it does not apply or cannot be told.
struct Workload {
  // The short id (twelve hex digits) of a runtime's container; the name given to containerd
  // where a client named its container otherwise.
  std::string container;
  // The pod's UID with its dashes, as the API server lists it.
  std::string pod_uid;
  // The decimal job id.
  std::string slurm_job;
  bool operator==(const Workload&) const = default;
};

// The first twelve characters of a full 64-hex-digit id; any other id as it stands.
std::string ShortContainerId(std::string_view id);

// What the control group paths say. Each field comes from the first line that names it; within
// a path the innermost container counts, so a container nested in another is named by itself.
Workload ClassifyCgroups(const std::vector<procfs::CgroupLine>& lines);

// A job id as the environment gives it: decimal digits only, or nothing (the variable is the
// process's own to set, so nothing else reaches a label).
std::string SlurmJobFromEnviron(std::string_view value);

// The workload of one process: its "cgroup" file, then SLURM_JOB_ID from its "environ" where
// the groups name no job. A file that cannot be read leaves its fields empty.
Workload ReadWorkload(procfs::Process& process);

}  // namespace kestu::sources
