#pragma once

// The control groups of a process, from <pid>/cgroup.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestu::procfs {

// One line, "hierarchy:controllers:path". The unified hierarchy is hierarchy 0 with no
// controllers; a named one lists "name=<name>" (the systemd driver's "name=systemd").
struct CgroupLine {
  uint32_t hierarchy = 0;
  std::string controllers;
  std::string path;
  bool operator==(const CgroupLine&) const = default;
};

// Every well-formed line in the file's order. A line without two colons, with a hierarchy that
// is not a decimal number or with a path that does not start with "/" is left out. The path is
// everything after the second colon, so a colon inside it stays.
std::vector<CgroupLine> ParseCgroup(std::string_view text);

}  // namespace kestu::procfs
