/*
 * Feeds arbitrary bytes to the -a report parser and checks two things: that regMatch agrees with a
 * plain unanchored RE2 search, and that each parsed record repeats its map key as Id and holds
 * clean text. The search check runs first, so it also covers input the parser rejects.
 */
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_init.h"
#include "gpu/patterns.h"
#include "lib/text/sanitize.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  initParsers();
  return 0;
}

namespace {

// The report's search, which tries line starts only, finds what a search of the whole text
// finds, groups and all.
void checkLineStartSearch(std::string_view text) {
  const kestu::gpu::Patterns& p = **kestu::gpu::GetPatterns();
  for (const re2::RE2* re :
       {&p.ReTempEdge, &p.RePCIClk, &p.ReMaxPwr, &p.RePCIBus, &p.ReCardSerial, &p.ReHCUUsage}) {
    const int groups = re->NumberOfCapturingGroups();
    std::vector<int> all;
    // Group 0 is the whole match, so a pattern with two groups asks for 0, 1 and 2.
    for (int i = 0; i <= groups; ++i) all.push_back(i);
    std::vector<re2::StringPiece> match(all.size());
    // Stays empty when RE2 finds nothing, so regMatch must then return nothing as well.
    std::optional<std::vector<std::string>> want;
    if (re->Match(text, 0, text.size(), RE2::UNANCHORED, match.data(), groups + 1)) {
      want.emplace();
      for (const auto& m : match) want->emplace_back(std::string_view(m));
    }
    FUZZ_CHECK(kestu::gpu::regMatch(*re, text, all) == want);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkLineStartSearch(text);
  auto got = kestu::gpu::parseSMIAllReport(text);
  if (!got) return 0;
  for (const auto& [id, r] : *got) {
    FUZZ_CHECK(r.Id == id);
    for (const auto* s :
         {&r.DeviceId, &r.VBIOSVersion, &r.PerLevel, &r.HCUMemVendor, &r.SerialNumber, &r.PCIBus,
          &r.MECFWVersion, &r.CardSeries, &r.CardVendor}) {
      FUZZ_CHECK(!*s || kestu::text::IsClean(**s));
    }
    if (r.PCIEClock) FUZZ_CHECK(kestu::text::IsClean(r.PCIEClock->BandWidth));
  }
  return 0;
}
