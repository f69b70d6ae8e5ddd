/*
 * Owns the compiled patterns and the column names of the status table. Init() fills both once,
 * however often it is called, and GetPatterns() hands out a pointer to the shared set, or an error
 * when Init() has not run or a pattern failed to compile.
 */
#include "gpu/patterns.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kestu::gpu {

namespace {

RE2::Options latin1() {
  RE2::Options options(RE2::Quiet);
  options.set_encoding(RE2::Options::EncodingLatin1);
  return options;
}

// Written once by Init(), only read afterwards.
std::unique_ptr<const Patterns> patterns;
std::map<std::string, std::string> headerMap;

}  // namespace

// The `&&` keeps an earlier failure: a later pattern that compiles cannot turn `ok` back to true.
Pattern::Pattern(const char* pattern, bool& ok) : RE2(pattern, latin1()) { ok = ok && RE2::ok(); }

void Init() {
  static std::once_flag once;
  std::call_once(once, [] {
    patterns = std::make_unique<const Patterns>();
    headerMap = {
        {"Id", "HCU"},          {"Temp", "Temp"},
        {"AvgPower", "AvgPwr"}, {"PerformanceLevel", "Perf"},
        {"MemPerc", "VRAM%"},   {"HCUPerc", "HCU%"},
        {"Mode", "Mode"},
    };
  });
}

Result<const Patterns*> GetPatterns() {
  if (patterns == nullptr)
    return std::unexpected("gpu: patterns not compiled; call gpu::Init() first");
  if (!patterns->ok())
    return std::unexpected("gpu: a pattern of the tool's outputs does not compile");
  return patterns.get();
}

const std::map<std::string, std::string>& HeaderMap() { return headerMap; }

}  // namespace kestu::gpu
