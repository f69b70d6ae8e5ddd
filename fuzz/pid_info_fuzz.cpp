/*
 * Feeds arbitrary bytes to parseDCUPidInfo once the parsers are set up. An error is a valid
 * answer, but each returned record needs a PCIBus entry and clean texts in its four lists.
 */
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
      kestu::gpu::parseDCUPidInfo(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!got) return 0;
  for (const auto& r : *got) {
    FUZZ_CHECK(!r.PCIBus.empty());
    for (const auto* list : {&r.HCUNode, &r.HCUIndex, &r.GPUID, &r.PCIBus}) {
      for (const auto& s : *list) FUZZ_CHECK(text::IsClean(s));
    }
  }
  return 0;
}
