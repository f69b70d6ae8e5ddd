/*
 * Checks how a process's control groups and environment become its container, pod and Slurm job. A
 * table feeds cgroup text through the parser into the classifier, two small tests pin the string
 * helpers, and the last tests read process trees, some kept in the source tree and some written to
 * a temporary folder. Sub fills the table's placeholders from the same constants the expected
 * values use, so paths and results cannot drift apart.
 */
#include "sources/workload.h"

#include <gtest/gtest.h>

#include "lib/procfs/reader.h"
#include "tests/support/tempdir.h"

namespace kestu::sources {

// GoogleTest finds this by argument-dependent lookup when an expectation fails, so it has to stay
// in Workload's own namespace; inside the unnamed one below it would not be found.
void PrintTo(const Workload& w, std::ostream* out) {
  *out << "{container \"" << w.container << "\", pod_uid \"" << w.pod_uid << "\", slurm_job \""
       << w.slurm_job << "\"}";
}

namespace {

using namespace std::string_literals;

// 64 lowercase hex digits, the full form of an id; kShort must stay its first twelve characters.
constexpr std::string_view kId = "3f4a9c2e1b7d5a6f8e9d0c1b2a3f4e5d6c7b8a9f0e1d2c3b4a5f6e7d8c9b0a1f";
constexpr std::string_view kShort = "3f4a9c2e1b7d";
constexpr std::string_view kPod = "5b1e9a6c-2f3d-4e8a-9b7c-1d2e3f4a5b6c";
// kPod with underscores for dashes: systemd reads a dash in a slice name as a level of the
// hierarchy, so the UID is written this way there. The expected value is still the dashed form.
constexpr std::string_view kPodUnderscored = "5b1e9a6c_2f3d_4e8a_9b7c_1d2e3f4a5b6c";

// Fills in the placeholders of a table row. The closing bracket belongs to each key, so "<pod>"
// does not match inside "<pod_>" and the order of the pairs does not matter.
std::string Sub(std::string text) {
  for (auto [key, value] :
       {std::pair{"<id>", kId}, std::pair{"<pod>", kPod}, std::pair{"<pod_>", kPodUnderscored}}) {
    // Each search starts again from the front, which ends because no value contains a placeholder.
    // "/docker/<id>" grows from 12 characters to 72.
    for (size_t at; (at = text.find(key)) != std::string::npos;)
      text.replace(at, std::string_view(key).size(), value);
  }
  return text;
}

// One row per runtime and control group layout, as each writes its groups on a host.
TEST(ClassifyCgroups, EveryRuntimeAndLayout) {
  struct Case {
    const char* what;
    std::string cgroup;
    // In the order container, pod_uid, slurm_job; {} expects that the groups name nothing at all.
    Workload want;
  };
  // Workload holds std::string, which a string_view does not convert to implicitly, hence the
  // copies.
  const std::string c(kShort), pod(kPod);
  const Case cases[] = {
      {"Docker, cgroup v1, cgroupfs",
       "4:memory:/docker/<id>\n1:name=systemd:/docker/<id>\n0::/\n",
       {c, "", ""}},
      {"Docker, cgroup v1, systemd",
       "1:name=systemd:/system.slice/docker-<id>.scope\n",
       {c, "", ""}},
      {"Docker, cgroup v2, systemd", "0::/system.slice/docker-<id>.scope\n", {c, "", ""}},
      {"Docker, a cgroup parent of its own", "0::/ci-runners/<id>\n", {c, "", ""}},
      {"containerd, a named container in the default namespace",
       "0::/default/trainer-1\n",
       {"trainer-1", "", ""}},
      {"containerd, an id in a namespace of its own", "5:freezer:/kestu-ns/<id>\n", {c, "", ""}},
      {"Podman, systemd", "0::/machine.slice/libpod-<id>.scope\n", {c, "", ""}},
      {"Podman, rootless, a group inside the container's",
       "0::/user.slice/user-1000.slice/user@1000.service/user.slice/libpod-<id>.scope/container\n",
       {c, "", ""}},
      {"Podman, cgroupfs", "3:cpuset:/libpod_parent/libpod-<id>\n", {c, "", ""}},
      {"CRI-O's monitor is no container", "0::/machine.slice/crio-conmon-<id>.scope\n", {}},
      {"Kubernetes, v1 cgroupfs, guaranteed, containerd",
       "3:cpuset:/kubepods/pod<pod>/<id>\n",
       {c, pod, ""}},
      {"Kubernetes, v1 cgroupfs, burstable, CRI-O",
       "3:cpuset:/kubepods/burstable/pod<pod>/crio-<id>\n",
       {c, pod, ""}},
      {"Kubernetes, v1 systemd, besteffort, containerd",
       "1:name=systemd:/kubepods.slice/kubepods-besteffort.slice/"
       "kubepods-besteffort-pod<pod_>.slice/cri-containerd-<id>.scope\n",
       {c, pod, ""}},
      {"Kubernetes, v2 systemd, guaranteed, CRI-O",
       "0::/kubepods.slice/kubepods-pod<pod_>.slice/crio-<id>.scope\n",
       {c, pod, ""}},
      {"Kubernetes, v2 systemd, burstable, Docker",
       "0::/kubepods.slice/kubepods-burstable.slice/kubepods-burstable-pod<pod_>.slice/"
       "docker-<id>.scope\n",
       {c, pod, ""}},
      {"Kubernetes, the pod's own group (its sandbox's parent)",
       "0::/kubepods.slice/kubepods-pod<pod_>.slice\n",
       {"", pod, ""}},
      {"Kubernetes inside a container (kind): the innermost container",
       "0::/docker/" + std::string(64, 'a') + "/kubepods/burstable/pod<pod>/<id>\n",
       {c, pod, ""}},
      {"a static pod's UID is a hash without dashes",
       "0::/kubepods/besteffort/pod0123456789abcdef0123456789abcdef/<id>\n",
       {c, "0123456789abcdef0123456789abcdef", ""}},
      {"pod<uid> outside kubepods is no pod", "0::/system.slice/pod<pod>/x\n", {}},
      {"Slurm, cgroup v1, a step",
       "8:freezer:/slurm/uid_1000/job_4711/step_0/task_0\n",
       {"", "", "4711"}},
      {"Slurm, cgroup v1, the batch step, one line among others",
       "4:memory:/\n8:freezer:/slurm/uid_0/job_12/step_batch\n1:name=systemd:/system.slice/x\n",
       {"", "", "12"}},
      {"Slurm, cgroup v1, several slurmd on one host",
       "8:freezer:/slurm_node2/uid_5/job_9/step_1\n",
       {"", "", "9"}},
      {"Slurm, cgroup v2",
       "0::/system.slice/slurmstepd.scope/job_77/step_0/user/task_0\n",
       {"", "", "77"}},
      {"Slurm's own daemon group holds no job", "0::/system.slice/slurmstepd.scope/system\n", {}},
      {"Slurm, a job's user group without a job", "8:freezer:/slurm/uid_1000\n", {}},
      {"a job id that is not a number", "8:freezer:/slurm/uid_1/job_x1/step_0\n", {}},
      {"a Slurm job inside a container",
       "0::/system.slice/slurmstepd.scope/job_3/step_0/user/task_0/libpod-<id>.scope\n",
       {c, "", "3"}},
      {"a host process", "0::/user.slice/user-1000.slice/session-3.scope\n", {}},
      {"an id one digit short is no id", "0::/docker/" + std::string(63, 'b') + "\n", {}},
      {"an id in capitals is no id", "0::/docker/" + std::string(64, 'B') + "\n", {}},
      {"the root group", "0::/\n", {}},
  };
  // A mismatch does not end the loop, and the row's description tells which layout failed.
  for (const auto& row : cases)
    EXPECT_EQ(ClassifyCgroups(procfs::ParseCgroup(Sub(row.cgroup))), row.want) << row.what;
}

TEST(ShortContainerId, FullIdsAreCutOthersKept) {
  EXPECT_EQ(ShortContainerId(kId), kShort);
  EXPECT_EQ(ShortContainerId("trainer-1"), "trainer-1");
  EXPECT_EQ(ShortContainerId(""), "");
}

TEST(SlurmJobFromEnviron, DigitsOnly) {
  // Digits alone are not enough: the last value has 21 of them, more than a 64-bit number can
  // hold. The one before it carries a terminal escape sequence after a valid digit, and the whole
  // value is refused rather than cut to "1".
  for (const char* bad : {"", "12a", " 12", "-1", "1\x1b[2J", "123456789012345678901"})
    EXPECT_EQ(SlurmJobFromEnviron(bad), "") << bad;
  EXPECT_EQ(SlurmJobFromEnviron("4711"), "4711");
}

// The kubelet's three layouts as whole proc trees, read as the exporter reads a host.
TEST(ReadWorkload, KubernetesNodeTrees) {
  // The same two processes appear in each tree, so the expected workloads do not depend on the
  // layout.
  for (const char* layout : {"v1-cgroupfs", "v1-systemd", "v2-systemd"}) {
    // The s suffix makes the joined literal a std::string, without which adding layout would be
    // pointer arithmetic.
    procfs::Reader reader(KESTU_SOURCE_DIR "/tests/e2e/kubepods/"s + layout);
    auto a = reader.Open(4301);
    auto b = reader.Open(4302);
    // Ends the test before either result is dereferenced below.
    ASSERT_TRUE(a && b) << layout;
    EXPECT_EQ(ReadWorkload(*a), (Workload{"3f4a9c2e1b7d", std::string(kPod), ""})) << layout;
    EXPECT_EQ(ReadWorkload(*b),
              (Workload{"9e8d7c6b5a4f", "c0ffee00-1234-4abc-8def-0123456789ab", ""}))
        << layout;
  }
}

TEST(ReadWorkload, SlurmJobFromTheEnvironmentWhereTheGroupsSayNothing) {
  testsupport::TempDir dir;
  // The s suffix keeps the NULs that end each entry, as in a real environ file; a plain C string
  // would stop after HOME.
  const std::string env = "HOME=/home/u\0SLURM_JOB_ID=31\0"s;
  // A job the groups name: they win over the environment.
  dir.Write("1/cgroup", "8:freezer:/slurm/uid_1/job_30/step_0\n");
  // The environment says 31 and the groups 30, so the result shows which source was used.
  dir.Write("1/environ", env);
  // Groups that name no job: the environment's id.
  dir.Write("2/cgroup", "0::/user.slice\n");
  dir.Write("2/environ", env);
  // No cgroup file at all: the environment still counts.
  dir.Write("3/environ", env);
  // An environment that cannot be read (here a folder) or says something else than a number.
  dir.Write("4/cgroup", "0::/user.slice\n");
  // Reading a folder fails even for root, whom file permissions would not stop.
  dir.Mkdir("4/environ");
  // There is no cgroup file here, so the result rests on this value alone; it is refused whole,
  // not shortened to 31.
  dir.Write("5/environ", "SLURM_JOB_ID=31;rm -rf /\0"s);
  procfs::Reader reader(dir.path());
  auto workload = [&](int pid) {
    auto p = reader.Open(pid);
    // A process that cannot be opened gets a container name no case expects. An empty Workload
    // here would let the checks of 4 and 5 pass without anything being read.
    return p ? ReadWorkload(*p) : Workload{"gone", "", ""};
  };
  EXPECT_EQ(workload(1).slurm_job, "30");
  EXPECT_EQ(workload(2).slurm_job, "31");
  EXPECT_EQ(workload(3).slurm_job, "31");
  // The whole Workload is compared, so a stray container or pod would fail as well.
  EXPECT_EQ(workload(4), Workload{});
  EXPECT_EQ(workload(5), Workload{});
}

}  // namespace
}  // namespace kestu::sources
