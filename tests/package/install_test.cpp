// `make install` runs `cmake --install` on the release build with PREFIX and DESTDIR: it must
// put exactly the programs, manual pages and documents under the prefix, and nothing anywhere
// else (no service unit, no /etc, no simulator).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

struct Installed {
  const char* path;  // under the prefix
  mode_t mode;
  const char* source;  // the file it is a copy of, under the source tree; "" for built ones
};

const Installed kInstalled[] = {
    {"bin/kestu", 0755, ""},
    {"bin/kestu-exporter", 0755, ""},
    {"bin/kestu-fleet", 0755, ""},
    {"share/man/man1/kestu.1", 0644, "man/kestu.1"},
    {"share/man/man1/kestu-exporter.1", 0644, "man/kestu-exporter.1"},
    {"share/man/man1/kestu-fleet.1", 0644, "man/kestu-fleet.1"},
    {"share/doc/kestu/README.md", 0644, "README.md"},
    {"share/doc/kestu/copyright", 0644, "deploy/debian/copyright"},
    {"share/doc/kestu/prometheus.yml", 0644, "deploy/prometheus/prometheus.yml"},
    {"share/doc/kestu/kestu-rules.yml", 0644, "deploy/prometheus/kestu-rules.yml"},
};

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file below `root`, and every folder that holds no file, as paths relative to it.
std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_directory() || fs::is_empty(e.path())) {
      found.insert(fs::relative(e.path(), root).string());
    }
  }
  return found;
}

TEST(Install, PutsExactlyTheListedFilesUnderThePrefix) {
  for (const std::string prefix : {"/usr/local", "/opt/kestu"}) {
    SCOPED_TRACE(prefix);
    TempDir dest;
    RunResult r = e2e::Run({"cmake", "--install", KESTU_BINARY_DIR, "--prefix", prefix},
                           {{"DESTDIR", dest.path()}});
    ASSERT_EQ(r.status, 0) << r.out;

    const fs::path root = fs::path(dest.path()) / prefix.substr(1);
    std::set<std::string> want;
    for (const auto& f : kInstalled) want.insert((fs::path(prefix.substr(1)) / f.path).string());
    EXPECT_EQ(Tree(dest.path()), want);

    for (const auto& f : kInstalled) {
      const fs::path p = root / f.path;
      struct stat st {};
      ASSERT_EQ(stat(p.c_str(), &st), 0) << p;
      EXPECT_EQ(st.st_mode & 07777, f.mode) << p;
      if (*f.source) {
        EXPECT_EQ(Slurp(p), Slurp(fs::path(KESTU_SOURCE_DIR) / f.source)) << p;
      }
    }
  }
}

}  // namespace
}  // namespace e2e
