#include "lib/procfs/environ.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/tempdir.h"

namespace kestu::procfs {
namespace {

using namespace std::string_literals;

const std::string kEnviron =
    "HOME=/root\0SLURM_JOB_ID_X=1\0SLURM_JOB=2\0SLURM_JOB_ID=4711\0"
    "SLURM_JOB_ID=9\0TOKEN=secret\0"s;

TEST(FindEnvironValue, Cases) {
  struct Case {
    std::string text;
    const char* name;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      // Longer and shorter names that share the start are other variables; the first entry wins.
      {kEnviron, "SLURM_JOB_ID", "4711"},
      {kEnviron, "HOME", "/root"},
      {kEnviron, "MISSING", std::nullopt},
      {"A=\0"s, "A", ""},
      {"A=b=c\0"s, "A", "b=c"},
      // The last entry may lack its NUL; an entry without "=" is not a variable.
      {"X=1\0A=2"s, "A", "2"},
      {"A\0"s, "A", std::nullopt},
      {"\0\0A=1\0"s, "A", "1"},
      // A value is not the start of a name: "A=B=1" holds no variable B.
      {"A=B=1\0"s, "B", std::nullopt},
      {"A=" + std::string(257, '9') + "\0A=1\0"s, "A", std::nullopt},
      {"A=" + std::string(256, '9'), "A", std::string(256, '9')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindEnvironValue(c.text, c.name), c.want) << c.name << " in " << c.text.size();
    // Fed a byte at a time, as a file read in pieces of any size would be.
    EnvironScan scan(c.name);
    for (char ch : c.text) scan.Feed(std::string_view(&ch, 1));
    EXPECT_EQ(scan.Finish(), c.want) << c.name << " byte by byte";
  }
}

TEST(ReadEnvironValue, FileFoundMissingAndUnreadable) {
  testsupport::TempDir dir;
  // Larger than one read, with the variable across the boundary of the first.
  std::string big = "PAD=" + std::string(4090, 'x') + "\0SLURM_JOB_ID=12\0"s;
  auto path = dir.Write("environ", big);
  auto found = ReadEnvironValue(path, "SLURM_JOB_ID");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, "12");
  auto missing = ReadEnvironValue(path, "OTHER");
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(*missing, std::nullopt);
  EXPECT_FALSE(ReadEnvironValue(dir.path() + "/none", "SLURM_JOB_ID"));
  if (geteuid() != 0) {
    chmod(path.c_str(), 0);
    EXPECT_FALSE(ReadEnvironValue(path, "SLURM_JOB_ID"));
  }
}

}  // namespace
}  // namespace kestu::procfs
