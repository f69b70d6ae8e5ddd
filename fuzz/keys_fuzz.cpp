// The key decoder sees the bytes a terminal sends in whatever pieces read() returns them: it
// must find the same keys whether they come at once or one at a time, and no key's text may
// carry a control character on to the screen.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "lib/term/keys.h"
#include "lib/text/sanitize.h"

namespace term = kestu::term;
namespace text = kestu::text;

namespace {

using Clock = term::KeyDecoder::Clock;

std::vector<std::string> Texts(const std::vector<term::KeyMsg>& keys) {
  std::vector<std::string> out;
  for (const auto& k : keys) out.push_back(k.text);
  return out;
}

void Append(std::vector<std::string>& to, const std::vector<term::KeyMsg>& keys) {
  for (auto& t : Texts(keys)) to.push_back(std::move(t));
}

// Every byte arrives before the escape time-out runs out; the wait is ended afterwards.
std::vector<std::string> Decode(std::string_view bytes, size_t piece) {
  term::KeyDecoder decoder;
  const Clock::time_point now{};
  std::vector<std::string> keys;
  for (size_t at = 0; at < bytes.size(); at += piece)
    Append(keys, decoder.Feed(bytes.substr(at, piece), now));
  Append(keys, decoder.Expire(now + term::KeyDecoder::kEscTimeout));
  FUZZ_CHECK(!decoder.Deadline());
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto whole = Decode(bytes, bytes.size() + 1);
  for (const auto& k : whole) FUZZ_CHECK(!k.empty() && text::IsClean(k));
  FUZZ_CHECK(Decode(bytes, 1) == whole);
  return 0;
}
