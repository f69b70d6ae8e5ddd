/*
 * Gives the raw input to ParseUnit after one initParsers; refused text passes, while an accepted
 * unit must have a name in String.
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
  auto got = kestu::utils::ParseUnit(std::string_view(reinterpret_cast<const char*>(data), size));
  if (got) FUZZ_CHECK(kestu::utils::String(*got) != "unknow unit");
  return 0;
}
