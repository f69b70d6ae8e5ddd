// kestu-exporter: wiring only. Flags, the package start-ups, the collector and the server.

#include <cstdio>
#include <string>
#include <vector>

#include "cmd/kestu-exporter/flags.h"
#include "cmd/kestu-exporter/version.h"

int main(int argc, char** argv) {
  using namespace kestu::exporter;
  auto flags = ParseFlags(std::vector<std::string>(argv + 1, argv + argc));
  if (!flags) {
    std::fprintf(stderr, "kestu-exporter: %s\n%s", flags.error().c_str(), Usage().c_str());
    return 2;
  }
  if (flags->help) {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (flags->version) {
    std::printf("kestu-exporter %s\n", kVersion);
    return 0;
  }
  return 0;
}
