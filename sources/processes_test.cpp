#include "sources/processes.h"

#include <gtest/gtest.h>

#include "tests/support/tempdir.h"

namespace kestu::sources {
namespace {

using namespace std::string_literals;

TEST(ProgramName, TheProgramsNameAndNeverItsArguments) {
  const std::string longName(200, 'n');
  const std::string accents = std::string(63, 'a') + "\xc3\xa9";  // the last character: 2 bytes
  struct Case {
    std::string first;  // the first argument as the process left it
    std::string comm;
    std::string want;
  } cases[] = {
      {"/usr/bin/python3", "python3", "python3"},
      {"./run", "run", "run"},
      {"/opt/app/", "app", "app"},
      {"/", "x", "/"},
      {"/bin/\x1b[2Jevil", "evil", "?[2Jevil"},
      // A program that rewrote its first argument: its first word only.
      {"trainer --token=abcSECRET2", "sleep", "trainer"},
      {"/usr/bin/python3 train.py --password=x", "python3", "python3"},
      {"worker\t--key=k", "w", "worker"},
      // A first word that is an argument, a URL or credentials gives way to the kernel's name.
      {"--token=abcSECRET2", "sleep", "sleep"},
      {"-bash", "bash", "bash"},
      {"TOKEN=abc run.sh", "run.sh", "run.sh"},
      {"/opt/--key=abc", "app", "app"},
      {"mysql://root:S@db", "mysqld", "mysqld"},
      {"root:S@db", "mysqld", "mysqld"},
      {"alice@example.org", "mail", "mail"},
      {"nginx: worker process", "nginx", "nginx"},
      {" leading-space", "sleep", "sleep"},
      {"", "kworker/0:1", "kworker/0:1"},
      // The kernel's name is held to its own rule; failing it, no name at all.
      {"", "x --key=abc", "x"},
      {"--a=b", "--c=d", ""},
      {"", "\x1b[31m", "?[31m"},
      {"", "", ""},
      // At most 64 bytes, never half a character.
      {longName, "n", std::string(64, 'n')},
      {"/bin/" + accents, "a", std::string(63, 'a')},
      {std::string(100, '\x9b'), "x", std::string(64, '?')},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProgramName(c.first, c.comm), c.want) << c.first << " " << c.comm;
}

gpu::DCUPidInfo listed(int32_t pid, std::vector<std::string> index, uint64_t mib, int64_t sdma) {
  gpu::DCUPidInfo v;
  v.Pid = pid;
  v.HCUIndex = std::move(index);
  v.VRamUsed = {mib, utils::StorageCapacityUnit::MiB};
  v.SDMAUsed = sdma;
  return v;
}

class DeviceProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("stat", "cpu  1 0 0 1 0 0 0 0 0 0\nbtime 1000\n");
    dir_.Write("meminfo", "MemTotal: 1024 kB\nMemAvailable: 512 kB\n");
    // 3.75 s of CPU time, started 10 s after boot, 64 pages of 4 KiB resident.
    dir_.Write("10/stat", "10 (x) S 1 1 1 0 -1 0 0 0 0 0 300 75 0 0 20 0 1 0 1000 0 64 0 0 0\n");
    dir_.Write("10/status", "Uid:\t0\t0\t0\t0\n");
    dir_.Write("10/cmdline", "/usr/bin/python\0train.py\0\x1b]0;x\x07\0"s);
  }
  std::vector<DeviceProcess> build(const std::vector<gpu::DCUPidInfo>& listing,
                                   const ContainerIds& containers = {}, bool workloads = false) {
    procfs::Reader reader(dir_.path(), procfs::Config{100, 4096});
    utils::AccountNames users;
    return BuildDeviceProcesses(listing, HostView{reader, containers, now_, users, workloads});
  }

  testsupport::TempDir dir_;
  std::chrono::system_clock::time_point now_{std::chrono::seconds(1010 + 15)};
};

TEST_F(DeviceProcesses, FactsOfAProcess) {
  auto got = build({listed(10, {"0"}, 2, 5)}, {{10, {"c0ffee", 1000}}});
  ASSERT_EQ(got.size(), 1u);
  const ProcessFacts want{
      10,       "root", 25.0, 25.0f, 3.75, 64 * 4096, "/usr/bin/python train.py ?]0;x?",
      "python", {},     1000};
  EXPECT_EQ(got[0].facts, want);
  EXPECT_EQ(got[0].container, "c0ffee");
  EXPECT_EQ(got[0].deviceMemoryBytes, 2u << 20);
  EXPECT_EQ(got[0].sdma, 5);
}

// What the USER column and the user label show, and the CPU time as the kernel counts it.
TEST_F(DeviceProcesses, UserWithoutAnAccountAndCpuSecondsInWholeTicks) {
  // 5 + 932 ticks: 0.05 + 9.32 would be 9.370000000000001.
  dir_.Write("11/stat", "11 (y) S 1 1 1 0 -1 0 0 0 0 0 5 932 0 0 20 0 1 0 1000 0 8 0 0 0\n");
  dir_.Write("11/status", "Uid:\t4000123\t0\t0\t0\n");  // a container's user, no account here
  dir_.Write("11/cmdline", "y\0"s);
  auto got = build({listed(11, {"0"}, 1, 1)});
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(got[0].facts);
  EXPECT_EQ(got[0].facts->user, "4000123");
  EXPECT_EQ(got[0].facts->cpuSeconds, 9.37);
}

// What the command column shows of a process, as ps shows it.
TEST(CommandText, ArgumentsKernelThreadsAndZombies) {
  using Args = std::vector<std::string>;
  struct Case {
    Args args;
    std::string comm;
    char state;
    std::string want;
  } cases[] = {
      {{"/usr/bin/python3", "train.py"}, "python3", 'R', "/usr/bin/python3 train.py"},
      {{}, "kworker/0:1", 'I', "[kworker/0:1]"},
      {{}, "trainer", 'Z', "[trainer] <defunct>"},
      // A zombie whose arguments a tree still shows is a zombie all the same.
      {{"trainer", "--epochs=3"}, "trainer", 'Z', "[trainer] <defunct>"},
      {{}, "\x1b[2J", 'S', "[?[2J]"},
      {{"a\x1b]0;t\x07"}, "a", 'S', "a?]0;t?"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CommandText(c.args, c.comm, c.state), c.want) << c.comm << " " << c.state;
}

// Which (device, pid) pairs a listing gives, in order.
TEST_F(DeviceProcesses, OneRecordPerDeviceIndexAndPid) {
  struct Case {
    std::string name;
    std::vector<gpu::DCUPidInfo> listing;
    std::vector<std::pair<int64_t, int32_t>> want;
  } cases[] = {
      {"a process on two devices", {listed(10, {"1", "3"}, 1, 1)}, {{1, 10}, {3, 10}}},
      {"the listing's order, not the devices'",
       {listed(10, {"3"}, 1, 1), listed(20, {"1"}, 1, 1), listed(30, {"3"}, 1, 1)},
       {{3, 10}, {1, 20}, {3, 30}}},
      {"no numeric index: no record", {listed(30, {"gpu0"}, 1, 1)}, {}},
      {"only the numeric index", {listed(40, {"x", "+2"}, 1, 1)}, {{2, 40}}},
      // An optional sign and digits, nothing else: none of these is an index.
      {"not integers", {listed(50, {"+-5", "-+5", "--5", " 4", "4 ", "", "+"}, 1, 1)}, {}},
      {"a pair listed twice keeps its first entry",
       {listed(9, {"0", "0", "1"}, 2, 1), listed(9, {"1"}, 7, 1)},
       {{0, 9}, {1, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<int64_t, int32_t>> got;
    for (const auto& r : build(c.listing)) got.emplace_back(r.dcu, r.pid);
    EXPECT_EQ(got, c.want);
  }
  auto twice = build({listed(9, {"1"}, 2, 1), listed(9, {"1"}, 7, 1)});
  ASSERT_EQ(twice.size(), 1u);
  EXPECT_EQ(twice[0].deviceMemoryBytes, 2u << 20) << "the first entry's figures";
}

// The name is read from what the process wrote into its first argument, or from "stat".
TEST_F(DeviceProcesses, TheProgramOfARewrittenFirstArgument) {
  const std::pair<std::string, std::string> cases[] = {
      {"trainer --token=abcSECRET2\0"s, "trainer"},
      {"--token=abcSECRET2\0"s, "x"},
      {""s, "x"},  // a kernel thread: no arguments at all
      // An empty first argument is no name: the one after it is no name either.
      {"\0SECRET\0"s, "x"},
      {"mysql://root:S@db\0"s, "x"},
  };
  for (const auto& [cmdline, want] : cases) {
    dir_.Write("10/cmdline", cmdline);
    auto got = build({listed(10, {"0"}, 1, 1)});
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].facts);
    EXPECT_EQ(got[0].facts->program, want) << cmdline;
  }
}

// The stat file's state and name reach the command column of a process without arguments.
TEST_F(DeviceProcesses, AZombieShowsAsDefunct) {
  dir_.Write("10/stat", "10 (x) Z 1 1 1 0 -1 0 0 0 0 0 300 75 0 0 20 0 1 0 1000 0 0 0 0 0\n");
  dir_.Write("10/cmdline", "");
  auto got = build({listed(10, {"0"}, 1, 1)});
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(got[0].facts);
  EXPECT_EQ(got[0].facts->commandLine, "[x] <defunct>");
  EXPECT_EQ(got[0].facts->startTicks, 1000u);
}

// The container of a process: what its own groups say, else the Docker Engine's answer for
// the process that had that pid when the engine was asked.
TEST_F(DeviceProcesses, WorkloadsAreReadWhenAskedAndTheGroupsKnowBest) {
  const std::string id = "3f4a9c2e1b7d5a6f8e9d0c1b2a3f4e5d6c7b8a9f0e1d2c3b4a5f6e7d8c9b0a1f";
  dir_.Write("10/cgroup", "0::/system.slice/docker-" + id + ".scope\n");
  dir_.Write("10/environ", "SLURM_JOB_ID=77\0"s);
  auto unasked = build({listed(10, {"0"}, 1, 1)});
  ASSERT_EQ(unasked.size(), 1u);
  ASSERT_TRUE(unasked[0].facts);
  EXPECT_EQ(unasked[0].facts->workload, Workload{}) << "kestu's screen reads no workloads";
  EXPECT_EQ(ContainerOf(unasked[0]), "");

  auto asked = build({listed(10, {"0"}, 1, 1)}, {}, true);
  ASSERT_EQ(asked.size(), 1u);
  ASSERT_TRUE(asked[0].facts);
  EXPECT_EQ(asked[0].facts->workload, (Workload{"3f4a9c2e1b7d", "", "77"}));
  EXPECT_EQ(ContainerOf(asked[0]), "3f4a9c2e1b7d");

  const std::string engine(64, 'e');
  struct Case {
    const char* name;
    std::string cgroup;
    EngineContainer answer;  // the engine's for pid 10, which started at tick 1000
    std::string want;
  } cases[] = {
      {"the groups' container over the engine's",
       "0::/system.slice/docker-" + id + ".scope\n",
       {engine, 1000},
       "3f4a9c2e1b7d"},
      {"the engine's where the groups name none",
       "0::/user.slice\n",
       {engine, 1000},
       "eeeeeeeeeeee"},
      {"not the engine's for a pid another process had", "0::/user.slice\n", {engine, 999}, ""},
      {"not the engine's for a process whose start it missed",
       "0::/user.slice\n",
       {engine, std::nullopt},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("10/cgroup", c.cgroup);
    auto got = build({listed(10, {"0"}, 1, 1)}, {{10, c.answer}}, true);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(ContainerOf(got[0]), c.want);
  }
}

TEST_F(DeviceProcesses, TheEnginesPidsWithTheirStarts) {
  procfs::Reader reader(dir_.path(), procfs::Config{100, 4096});
  EXPECT_EQ(ContainersOfPids({{10, "c0ffee"}, {12345, "gone"}, {10, "again"}}, reader),
            (ContainerIds{{10, {"c0ffee", 1000}}, {12345, {"gone", std::nullopt}}}));
}

// Facts read meanwhile stand for the pids still listed; a pid listed anew is read.
TEST_F(DeviceProcesses, FactsReadMeanwhileForTheProcessesStillListed) {
  procfs::Reader reader(dir_.path(), procfs::Config{100, 4096});
  utils::AccountNames users;
  const ContainerIds containers;
  ProcessFacts early;
  early.pid = 20;  // no longer in the tree: only the facts read meanwhile know it
  early.program = "early";
  ProcessFacts gone;
  gone.pid = 30;  // no longer listed
  auto got =
      BuildDeviceProcesses({listed(10, {"0"}, 1, 1), listed(20, {"1"}, 1, 1)},
                           HostView{reader, containers, now_, users}, {{20, early}, {30, gone}});
  ASSERT_EQ(got.size(), 2u);
  ASSERT_TRUE(got[0].facts.has_value());
  EXPECT_EQ(got[0].facts->program, "python");
  EXPECT_EQ(got[1].facts, early);
}

// A host's worth of processes is read by several threads: each process gets its own facts,
// whatever share it fell in, and one listed twice or gone is handled as when read alone.
TEST_F(DeviceProcesses, ManyProcessesEachWithItsOwnFacts) {
  std::vector<gpu::DCUPidInfo> listing;
  for (int32_t pid = 100; pid < 200; ++pid) {
    const std::string name = "job" + std::to_string(pid);
    if (pid % 10 != 0) {  // every tenth process has ended
      dir_.Write(std::to_string(pid) + "/stat",
                 std::to_string(pid) + " (" + name + ") S 1 1 1 0 -1 0 0 0 0 0 " +
                     std::to_string(pid) + " 0 0 0 20 0 1 0 1000 0 8 0 0 0\n");
      dir_.Write(std::to_string(pid) + "/status", "Uid:\t0\t0\t0\t0\n");
      dir_.Write(std::to_string(pid) + "/cmdline", name + '\0');
    }
    listing.push_back(listed(pid, {std::to_string(pid % 8)}, 1, 1));
  }
  listing.push_back(listed(151, {"0"}, 1, 1));  // listed again, on a second device
  auto got = build(listing);
  ASSERT_EQ(got.size(), 101u);
  for (const auto& r : got) {
    SCOPED_TRACE(r.pid);
    if (r.pid % 10 == 0) {
      EXPECT_FALSE(r.facts.has_value());
      continue;
    }
    ASSERT_TRUE(r.facts.has_value());
    EXPECT_EQ(r.facts->pid, r.pid);
    EXPECT_EQ(r.facts->program, "job" + std::to_string(r.pid));
    EXPECT_EQ(r.facts->cpuSeconds, r.pid / 100.0);
  }
}

// With names kept between refreshes, no command line is read or shown, and a rewritten first
// argument shows once the name is read again.
TEST_F(DeviceProcesses, KeptProgramNamesAndNoCommandLine) {
  procfs::Reader reader(dir_.path(), procfs::Config{100, 4096});
  utils::AccountNames users;
  const ContainerIds containers;
  auto now = ProgramCache::Clock::time_point{} + std::chrono::hours(1);
  ProgramCache programs(std::chrono::minutes(1), [&now] { return now; });
  HostView host{reader, containers, now_, users};
  host.programs = &programs;
  auto programOf10 = [&] {
    auto got = BuildDeviceProcesses({listed(10, {"0"}, 1, 1)}, host);
    EXPECT_EQ(got.at(0).facts->commandLine, std::nullopt);
    return got.at(0).facts->program;
  };
  EXPECT_EQ(programOf10(), "python");
  dir_.Write("10/cmdline", "worker --epoch=3\0"s);
  EXPECT_EQ(programOf10(), "python") << "kept for a minute";
  now += std::chrono::minutes(1);
  EXPECT_EQ(programOf10(), "worker");
}

TEST_F(DeviceProcesses, AGoneProcessHasNoFacts) {
  auto got = build({listed(12345, {"0"}, 1, 1)});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].facts.has_value());
  EXPECT_FALSE(got[0].container.has_value());
  EXPECT_EQ(ContainerOf(got[0]), "");
}

}  // namespace
}  // namespace kestu::sources
