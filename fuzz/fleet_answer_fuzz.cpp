// A query server's answers are outside text like any other. Whatever the body holds, the
// parser returns samples or an error without crashing, keeps within its series bound, hands
// on only clean label texts and finite values, and the figures built from the samples (as the
// answer to every query of a refresh at once) keep unknown figures unknown.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cmd/kestu-fleet/answer.h"
#include "cmd/kestu-fleet/figures.h"
#include "fuzz/check.h"
#include "lib/text/sanitize.h"

namespace {

using namespace kestu;

constexpr fleet::AnswerLimits kLimits{.max_bytes = 1 << 20, .max_series = 64};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto answer = fleet::ParseAnswer(body, kLimits);
  if (!answer) {
    FUZZ_CHECK(!answer.error().empty() && text::IsClean(answer.error()));
    return 0;
  }
  FUZZ_CHECK(answer->samples.size() <= kLimits.max_series);
  for (const auto& w : answer->warnings) FUZZ_CHECK(text::IsClean(w));
  for (const auto& s : answer->samples) {
    if (s.value) FUZZ_CHECK(std::isfinite(*s.value));
    for (const auto& [name, value] : s.labels)
      FUZZ_CHECK(text::IsClean(name) && text::IsClean(value));
  }
  fleet::Answers all;
  for (int ask = 0; ask <= static_cast<int>(fleet::Ask::UserUtilization); ++ask)
    all[static_cast<fleet::Ask>(ask)] = *answer;
  const fleet::Fleet f = fleet::BuildFleet(all);
  FUZZ_CHECK(f.up + f.down + f.stale == static_cast<int>(f.hosts.size()));
  for (const auto& h : f.hosts) {
    const bool reachable =
        h.state == fleet::HostState::Up || h.state == fleet::HostState::SourceFailing;
    if (!reachable) FUZZ_CHECK(!h.utilization && !h.power && !h.memory_used);
  }
  fleet::BuildHostPage("h", all);
  fleet::BuildWorkloads(all);
  fleet::BuildUsers(all);
  return 0;
}
