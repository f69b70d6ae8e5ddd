/*
 * Runs parseDCUMemInfo on the raw input after a single initParsers, and traps when a record's Id
 * differs from its map key or a figure that is present prints as empty text.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_init.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  initParsers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto got =
      kestu::gpu::parseDCUMemInfo(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!got) return 0;
  for (const auto& [id, m] : *got) {
    FUZZ_CHECK(m.Id == id);
    // Printing never fails, whatever the count and unit.
    FUZZ_CHECK(!m.Total || !m.Total->HumanReadStr(1).empty());
    FUZZ_CHECK(!m.Used || !m.Used->HumanReadStr(3).empty());
  }
  return 0;
}
