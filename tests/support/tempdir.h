#pragma once

// A temporary folder for a test, and an environment variable set for the length of a scope.

#include <sys/types.h>

#include <optional>
#include <string>

namespace testsupport {

// A new folder under the system's temporary folder, removed with everything in it when the
// object goes. `path()` is empty when the folder could not be made.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes `content` to `rel` under the folder, creating parent folders; returns the full path.
  std::string Write(const std::string& rel, const std::string& content, mode_t mode = 0644) const;
  // Makes the folder `rel` under the folder and its parents; returns the full path.
  std::string Mkdir(const std::string& rel) const;
  // The content of the file `rel` under the folder; "" when it cannot be read.
  std::string Read(const std::string& rel) const;

 private:
  std::string path_;
};

// Sets (or, with nullopt, unsets) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace testsupport
