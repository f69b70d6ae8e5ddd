/*
 * Feeds arbitrary bytes to parseRunningInfo as a status table and, when records come back, checks
 * that they agree with their map keys and hold clean text and finite figures.
 */
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_init.h"
#include "lib/text/sanitize.h"

namespace text = kestu::text;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  initParsers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto got =
      kestu::gpu::parseRunningInfo(std::string_view(reinterpret_cast<const char*>(data), size));
  // An error is an accepted outcome for malformed input; only a returned map is checked.
  if (!got) return 0;
  for (const auto& [id, r] : *got) {
    FUZZ_CHECK(r.Id == id);
    for (const auto* t : {&r.PerformanceLevel, &r.Mode}) FUZZ_CHECK(!*t || text::IsClean(**t));
    // A figure is a number or unknown: never NaN nor infinite.
    for (const auto* f : {&r.Temp, &r.AvgPower, &r.MemPerc, &r.HCUPerc, &r.PwrCap})
      FUZZ_CHECK(!*f || std::isfinite(**f));
  }
  return 0;
}
