#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_init.h"
#include "lib/text/sanitize.h"
#include "lib/web/config.h"

namespace text = kestu::text;
namespace web = kestu::web;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Relative file names land in a folder that does not exist, so no input reads a real file.
  auto got = web::ParseWebConfig(std::string_view(reinterpret_cast<const char*>(data), size),
                                 "/nonexistent-kestu-fuzz");
  if (!got) {
    FUZZ_CHECK(text::IsClean(got.error()));
    return 0;
  }
  for (const auto& [user, hash] : got->basic_auth_users)
    FUZZ_CHECK(!user.empty() && user.find(':') == std::string::npos && hash.starts_with("$2"));
  return 0;
}
