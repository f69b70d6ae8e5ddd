#pragma once

#include <string>

namespace kestu::gpu {

// --version and --showdriverversion.
struct HYVersionInfo {
  std::string SMIVersion;
  std::string DriverVersion;
};

}  // namespace kestu::gpu
