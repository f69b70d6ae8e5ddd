/*
 * Feeds literal listings and one fixture file to parseDCUPidInfo and compares the records, or the
 * error text, that come back. Several tests build their input from block(), which supplies valid
 * figures, and vary a line or two, so that a failure points at a single rule. The expected results
 * keep three outcomes apart: a process block that is dropped, a bad figure that fails the whole
 * listing, and text refused because it is no listing at all.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "gpu/hysmi.h"

namespace kestu::gpu {
namespace {

using utils::MemorySize;
using utils::StorageCapacityUnit;
using Texts = std::vector<std::string>;

std::string readFixture(const std::string& name) {
  std::ifstream in(std::string(KESTU_SOURCE_DIR) + "/gpu/testdata/" + name);
  std::stringstream s;
  // A file that can't be opened inserts nothing, so the result is an empty string. The parser
  // takes that as an empty listing, and a missing fixture therefore shows up as a mismatch in the
  // records, not as a read error.
  s << in.rdbuf();
  return s.str();
}

class PidsTest : public ::testing::Test {
 protected:
  // GoogleTest calls this once before the suite's first test, not before each one, so the tests
  // share whatever Init() sets up.
  static void SetUpTestSuite() { Init(); }
};

// The unit matches the `VRAM USED(MiB)` key, so a printed 1024 is expected as mib(1024) with no
// arithmetic.
MemorySize mib(uint64_t n) { return {n, StorageCapacityUnit::MiB}; }

TEST_F(PidsTest, ListingSortedByFirstDevice) {
  auto got = parseDCUPidInfo(readFixture("showpids_three.txt"));
  ASSERT_TRUE(got.has_value()) << got.error();
  // Vectors compare position by position, so the order is part of the check: the first device
  // indices run 0, 1, 2. The braces fill members by position too: PID, PASID, HCU nodes, HCU
  // indices, GPU ids, PCI buses, memory used, its percentage, SDMA figure. A nullopt percentage
  // means unknown, which is not the same as 0.
  std::vector<DCUPidInfo> want{
      {17,
       32770,
       {"2", "3"},
       {"0", "1"},
       {"51166", "23312"},
       {"0000:43:00.0", "0000:46:00.0"},
       mib(512),
       std::nullopt,
       3},
      // A list of numbers decodes to empty texts; the empty list stays empty.
      {18, 32771, {""}, {"1"}, {}, {"0000:46:00.0"}, mib(0), std::nullopt, -1},
      {4242, 32769, {"4"}, {"2"}, {"61344"}, {"0000:53:00.0"}, mib(1024), 2, 0},
  };
  EXPECT_EQ(*got, want);
}

// One block with PID 1 and the given extra lines; the rest is filled with valid values.
std::string block(const std::string& lines) {
  // There is no `PCI BUS` line here, so a caller that wants a record must pass one in `lines`.
  return "PID: 1\nPASID: 2\nVRAM USED(MiB): 3\nSDMA USED: 4\n" + lines;
}

TEST_F(PidsTest, BlockRules) {
  // A record needs a readable, non-empty `PCI BUS` list, and the figures count only once that is
  // there: `PID: x` goes unnoticed without the list, while `VRAM USED(%): 1.5` beside a good list
  // gives an error instead of a listing. `records` is compared only when `error` is empty, so its
  // 0 in the failing cases is a filler.
  struct Case {
    std::string name;
    std::string text;
    size_t records;
    std::string error;  // non-empty when the parse must fail
  } cases[] = {
      {"empty output", "", 0, ""},
      {"no PID line", "PASID: 1\nPCI BUS: ['0000:01:00.0']\n", 0, ""},
      {"no bus list: no record, even with bad numbers", "PID: x\nPASID: y\nHCU Index: ['0']", 0,
       ""},
      {"an empty bus list", "PID: x\nPCI BUS: []", 0, ""},
      {"a bus value that is no list", "PID: x\nPCI BUS: 0000:01:00.0", 0, ""},
      {"a bus list cut short", "PID: x\nPCI BUS: ['0000:01:00.0'", 0, ""},
      {"a valid block", block("PCI BUS: ['b']"), 1, ""},
      {"the key is case-sensitive", block("pci bus: ['b']"), 0, ""},
      {"space before the colon", block("PCI BUS : ['b']"), 0, ""},
      {"a percentage with a point fails all", block("PCI BUS: ['b']\nVRAM USED(%): 1.5"), 0,
       "parsing \"1.5\": invalid syntax"},
      {"a missing PASID fails all", "PID: 1\nVRAM USED(MiB): 3\nSDMA USED: 4\nPCI BUS: ['b']", 0,
       "parsing \"\": invalid syntax"},
      {"a negative PID fails all",
       "PID: -1\nPASID: 2\nVRAM USED(MiB): 3\nSDMA USED: 4\nPCI BUS: ['b']", 0,
       "parsing \"-1\": invalid syntax"},
      {"two PID lines in a row", "PID: 9\n" + block("PCI BUS: ['b']"), 1, ""},
      {"keys before the first PID line are dropped", "PCI BUS: ['b']\nPID: 1\n", 0, ""},
      {"a later value of a key replaces the earlier", block("PCI BUS: ['b']\nPCI BUS: []"), 0, ""},
      {"lines without a colon are ignored", block("PCI BUS: ['b']\ngarbage line"), 1, ""},
  };
  // A failed ASSERT returns from the test body, so the cases after it don't run, whereas a failed
  // EXPECT lets the loop go on.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Under the tool's heading, so that a block that yields no record still makes a listing.
    auto got = parseDCUPidInfo("PIDs for KFD processes:\n" + c.text);
    if (c.error.empty()) {
      // The streamed error() is evaluated only when the assertion fails, which is the one time the
      // result holds an error to read.
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(got->size(), c.records);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST_F(PidsTest, Values) {
  // PID and PASID sit at the top of their types' ranges, so a narrower or signed conversion on the
  // way would show. The index list mixes both kinds of quotes, and the unreadable GPUID list must
  // not cost the record its other fields.
  auto got = parseDCUPidInfo(
      "PID: 2147483647\nPASID: 18446744073709551615\nVRAM USED(MiB): 7\nSDMA USED: -2\n"
      "VRAM USED(%): 55\nPCI BUS: ['0000:43:00.0']\nGPUID: [\"x\x1b]0;t\x07\"]\n"
      "HCU Index: [\"1\", '2']\n");
  ASSERT_TRUE(got.has_value()) << got.error();
  // front() on an empty vector is undefined, so the count has to be asserted first.
  ASSERT_EQ(got->size(), 1u);
  const DCUPidInfo& r = got->front();
  EXPECT_EQ(r.Pid, INT32_MAX);
  EXPECT_EQ(r.PASId, UINT64_MAX);
  EXPECT_EQ(r.VRamUsed, mib(7));
  EXPECT_EQ(r.VRamUsedPercent, 55);
  EXPECT_EQ(r.SDMAUsed, -2);
  // A raw control character is no valid JSON, so that list decodes to nothing.
  EXPECT_EQ(r.GPUID, Texts{});
  EXPECT_EQ(r.HCUIndex, (Texts{"1", "2"}));
}

TEST_F(PidsTest, EscapedControlCharactersAreSanitized) {
  auto got = parseDCUPidInfo(block("PCI BUS: [\"a\\u001b[2Jb\", \"\\u009b\"]"));
  ASSERT_TRUE(got.has_value()) << got.error();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ(got->front().PCIBus, (Texts{"a?[2Jb", "?"}));
}

TEST_F(PidsTest, ListsDecodeAsJsonArraysOfTexts) {
  // Either quote may close a text the other one opened, as in `['a"]`. A number keeps its place as
  // an empty text, so `[0, '1']` still has two entries, while a syntax error such as a trailing
  // comma empties the whole list.
  const std::pair<std::string, Texts> cases[] = {
      {"['0']", {"0"}},       {" [ '0' ,\t\"1\" ] ", {"0", "1"}},
      {"['a\"]", {"a"}},      {"[]", {}},
      {"['0',]", {}},         {"['0'] x", {}},
      {"['0' '1']", {}},      {"[0, '1']", {"", "1"}},
      {"['\\u0041']", {"A"}}, {"['\xc3\xa9']", {"\xc3\xa9"}},
      {"['0'", {}},           {"'0'", {}},
  };
  for (const auto& [list, want] : cases) {
    // The list under test goes into GPUID because an unreadable bus list would drop the record,
    // leaving nothing to inspect.
    auto got = parseDCUPidInfo(block("PCI BUS: ['b']\nGPUID: " + list));
    ASSERT_TRUE(got.has_value()) << list << ": " << got.error();
    ASSERT_EQ(got->size(), 1u) << list;
    EXPECT_EQ(got->front().GPUID, want) << list;
  }
}

// Listings as current tools print them: a heading, keys indented by tabs, trailing spaces
// after values and lists, banners around.
TEST_F(PidsTest, RealFormats) {
  const std::string head =
      "============================ System Management Interface =============================\n"
      "======================================================================================\n"
      "PIDs for KFD processes:\n";
  const std::string tail =
      "======================================================================================\n"
      "=================================== End of SMI Log ===================================\n";
  auto process = [](const std::string& pid, const std::string& vram, const std::string& sdma) {
    return "PID: " + pid + " \n\tPASID: 32768 \n\tHCU Node(Include CPU sort): ['2']   \n" +
           "\tHCU Index: ['0']   \n\tGPUID: ['51166']   \n\tPCI BUS: ['0000:43:00.0']   \n" +
           "\tVRAM USED(MiB): " + vram + " \n\tVRAM USED(%): 2 \n\tSDMA USED: " + sdma + " \n";
  };
  DCUPidInfo known{12345, 32768, {"2"}, {"0"}, {"51166"}, {"0000:43:00.0"}, mib(1024), 2, 0};
  // Only the two figures printed as unknown are reset; the text still says `VRAM USED(%): 2`, so
  // the percentage stays.
  DCUPidInfo unknown = known;
  unknown.VRamUsed.reset();
  unknown.SDMAUsed.reset();
  // A pid of 4294967297 is 2^32 + 1, whose low 32 bits are 1. It costs only its own record, so
  // 12345 is still listed, unlike the `-1` in BlockRules, which fails everything.
  struct Case {
    std::string name;
    std::string text;
    std::vector<DCUPidInfo> want;
  } cases[] = {
      {"one process", head + process("12345", "1024", "0") + tail, {known}},
      {"no process holds a device: the heading alone", head + tail, {}},
      // A pid cut to its low 32 bits would name another process (here init).
      {"a pid beyond the range of pids drops its record",
       head + process("4294967297", "1", "1") + process("12345", "1024", "0") + tail,
       {known}},
      {"an unknown pid drops its record", head + process("N/A", "1", "1") + tail, {}},
      {"N/A figures are unknown",
       head + process("12345", "N/A", "not supported") + tail,
       {unknown}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parseDCUPidInfo(c.text);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, c.want);
  }
}

// Text that is no listing fails, so that it never reads as "no process holds a device"; a
// listing with no process, or only the tool's banners, is an empty listing.
TEST_F(PidsTest, UnrecognisedOutput) {
  const std::string banners =
      "============================ System Management Interface =============================\n"
      "=================================== End of SMI Log ===================================\n";
  // These texts go in without an added heading, unlike those in BlockRules. That decides the last
  // case: a PID line with no bus list is an empty listing under the heading but unrecognised
  // without it.
  struct Case {
    std::string name;
    std::string text;
    bool fails;
  } cases[] = {
      {"nothing at all", "", false},
      {"banners and blank lines only", banners + "\n  \n", false},
      {"the heading alone", "PIDs for KFD processes:\n" + banners, false},
      {"the line for no processes", banners + "No KFD PIDs currently running!\n" + banners, false},
      {"process blocks without the heading", block("PCI BUS: ['b']"), false},
      {"random text", "\x1b[2Jsegmentation fault\n\xff\xfe\n", true},
      {"a usage message", banners + "usage: hy-smi [-h] [--showpids]\n", true},
      {"a PID line without its block", "\nPID: \x7f\x01\nVRAM USED(MiB): 12\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parseDCUPidInfo(c.text);
    if (c.fails) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), "unrecognised output");
    } else {
      ASSERT_TRUE(got.has_value()) << got.error();
    }
  }
}

TEST_F(PidsTest, SortOrder) {
  // Each process gets a bus list so that its record is kept and only the index affects the order.
  auto proc = [](int pid, const std::string& index) {
    return "PID: " + std::to_string(pid) + "\nPASID: 1\nVRAM USED(MiB): 1\nSDMA USED: 1\n" +
           "PCI BUS: ['b']\nHCU Index: " + index + "\n";
  };
  // Records without a readable first index go after all others, in their listed order.
  auto got = parseDCUPidInfo(proc(1, "['2']") + proc(2, "[]") + proc(3, "['0']") +
                             proc(4, "['x']") + proc(5, "['1', '0']") + proc(6, "['-1']"));
  ASSERT_TRUE(got.has_value()) << got.error();
  std::vector<int32_t> pids;
  for (const auto& r : *got) pids.push_back(r.Pid);
  // The readable first indices are -1, 0, 1 and 2 for pids 6, 3, 5 and 1; pids 2 (`[]`) and 4
  // (`['x']`) have none and follow as listed.
  EXPECT_EQ(pids, (std::vector<int32_t>{6, 3, 5, 1, 2, 4}));
}

}  // namespace
}  // namespace kestu::gpu
