#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_init.h"
#include "lib/text/sanitize.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  initParsers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto got =
      kestu::gpu::parseSMIAllReport(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!got) return 0;
  for (const auto& [id, r] : *got) {
    FUZZ_CHECK(r.Id == id);
    for (const auto* s :
         {&r.DeviceId, &r.VBIOSVersion, &r.PerLevel, &r.HCUMemVendor, &r.SerialNumber, &r.PCIBus,
          &r.MECFWVersion, &r.CardSeries, &r.CardVendor}) {
      FUZZ_CHECK(text::IsClean(*s));
    }
    if (r.PCIEClock) FUZZ_CHECK(text::IsClean(r.PCIEClock->BandWidth));
  }
  return 0;
}
