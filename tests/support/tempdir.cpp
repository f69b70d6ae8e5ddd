/*
 * Makes a uniquely named folder and changes an environment variable, each undone by its object's
 * destructor. Files are written and read by paths relative to the folder.
 */
#include "tests/support/tempdir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace testsupport {

TempDir::TempDir() {
  // mkdtemp replaces the six X in place, so it needs a writable buffer.
  std::string templ = (std::filesystem::temp_directory_path() / "kestu-test-XXXXXX").string();
  if (::mkdtemp(templ.data()) != nullptr) path_ = templ;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // The overload with an error code reports a failed removal without throwing from the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& rel, const std::string& content, mode_t mode) const {
  const std::filesystem::path p = std::filesystem::path(path_) / rel;
  std::filesystem::create_directories(p.parent_path());
  // The temporary stream closes here, before the chmod, which sets the exact mode whatever the
  // umask.
  std::ofstream(p, std::ios::binary) << content;
  ::chmod(p.c_str(), mode);
  return p.string();
}

std::string TempDir::Mkdir(const std::string& rel) const {
  const std::string p = path_ + "/" + rel;
  std::filesystem::create_directories(p);
  return p;
}

std::string TempDir::Read(const std::string& rel) const {
  std::ifstream in(std::filesystem::path(path_) / rel, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The name is kept as a pointer and must outlive the object; the old value is copied, since
// changing the variable may invalidate what getenv returned.
ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* old = ::getenv(name)) old_ = old;
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_, old_->c_str(), 1);
  } else {
    ::unsetenv(name_);
  }
}

}  // namespace testsupport
