#pragma once

namespace kestu::exporter {

// The version of the project, set by the build from its one project(VERSION).
inline constexpr const char* kVersion = KESTU_VERSION;

}  // namespace kestu::exporter
