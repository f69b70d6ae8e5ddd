/*
 * Parses unit texts into StorageCapacityUnit values and prints amounts in a readable unit. The
 * value of each enumerator serves as the unit's size in bytes, so multiplying and dividing by it
 * converts between units. Printing picks from the binary units alone, whatever unit the amount was
 * given in. Parsing depends on initUnitPatterns having run; printing does not.
 */
#include "utils/unit.h"

#include <re2/re2.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

#include "lib/text/space.h"
#include "utils/init.h"

namespace kestu::utils {

namespace {

// Set once by initUnitPatterns() during start-up, only read afterwards.
std::unique_ptr<const RE2> ReUnit;

constexpr std::array<std::pair<StorageCapacityUnit, const char*>, 11> kUnitTexts{{
    {StorageCapacityUnit::Byte, "Byte"},
    {StorageCapacityUnit::KB, "KB"},
    {StorageCapacityUnit::KiB, "KiB"},
    {StorageCapacityUnit::MB, "MB"},
    {StorageCapacityUnit::MiB, "MiB"},
    {StorageCapacityUnit::GB, "GB"},
    {StorageCapacityUnit::GiB, "GiB"},
    {StorageCapacityUnit::TB, "TB"},
    {StorageCapacityUnit::TiB, "TiB"},
    {StorageCapacityUnit::PB, "PB"},
    {StorageCapacityUnit::PiB, "PiB"},
}};

// Must stay in ascending order, because scaled stops at the first unit larger than the amount.
constexpr std::array<StorageCapacityUnit, 6> kBinaryUnits{
    StorageCapacityUnit::Byte, StorageCapacityUnit::KiB, StorageCapacityUnit::MiB,
    StorageCapacityUnit::GiB,  StorageCapacityUnit::TiB, StorageCapacityUnit::PiB,
};

uint64_t bytesOf(StorageCapacityUnit u) { return static_cast<uint64_t>(u); }

// The divisor and the quotient that HumanReadStr prints. An amount of 2^64 bytes or more would
// wrap in 64-bit arithmetic; it is computed in floating point instead and shown in PiB.
std::pair<StorageCapacityUnit, double> scaled(uint64_t num, uint64_t unit) {
  uint64_t total = 0;
  if (__builtin_mul_overflow(num, unit, &total)) {
    return {StorageCapacityUnit::PiB, static_cast<double>(num) * static_cast<double>(unit) /
                                          static_cast<double>(bytesOf(StorageCapacityUnit::PiB))};
  }
  if (total == 0) return {StorageCapacityUnit::Byte, 0.0};
  StorageCapacityUnit divisor = StorageCapacityUnit::Byte;
  for (StorageCapacityUnit u : kBinaryUnits) {
    // Integer division gives 0 once the unit exceeds the amount. For 1536 bytes, KiB gives 1 and
    // MiB gives 0, so the divisor stays KiB and the quotient is 1.5. Amounts beyond the last unit
    // stay in PiB.
    if (total / bytesOf(u) == 0) break;
    divisor = u;
  }
  return {divisor, static_cast<double>(total) / static_cast<double>(bytesOf(divisor))};
}

}  // namespace

void initUnitPatterns() {
  RE2::Options quiet(RE2::Quiet);
  auto re = std::make_unique<const RE2>("^([kmgtpKMGTP]|)(|i)([bB])$", quiet);
  // A pattern that does not compile leaves ReUnit null, and ParseUnit then rejects every text.
  if (re->ok()) ReUnit = std::move(re);
}

std::string String(StorageCapacityUnit unit) {
  for (const auto& [u, text] : kUnitTexts) {
    if (u == unit) return text;
  }
  // Reached for a value outside the table, such as a number cast to the enum.
  return "unknow unit";
}

std::string MemorySize::HumanReadStr(int64_t i) const {
  auto [divisor, num] = scaled(Num, bytesOf(Unit));
  const std::string unit = String(divisor);
  char buf[64];
  switch (i) {
    case 0:
      // The format would round, so the fraction is cut first: 1.9 KiB prints as 1KiB, not 2KiB.
      std::snprintf(buf, sizeof buf, "%.0f%s", std::trunc(num), unit.c_str());
      break;
    case 1:
      std::snprintf(buf, sizeof buf, "%.1f%s", num, unit.c_str());
      break;
    case 2:
      std::snprintf(buf, sizeof buf, "%.2f%s", num, unit.c_str());
      break;
    // Any other i, negative ones included, gives three decimals.
    default:
      std::snprintf(buf, sizeof buf, "%.3f%s", num, unit.c_str());
      break;
  }
  return buf;
}

std::expected<StorageCapacityUnit, std::string> ParseUnit(std::string_view s) {
  std::string cleaned;
  for (char c : text::TrimAsciiSpace(s)) {
    // Spaces inside the text go too, so "K i B" reads as KiB; an inner tab stays and fails the
    // match.
    if (c != ' ') cleaned += c;
  }
  auto invalid = [&] { return std::unexpected("invalid storage size unit: " + cleaned); };
  if (ReUnit == nullptr) return invalid();
  const std::string lower = text::AsciiLower(cleaned);
  std::string prefix, binary;
  // Both forms have to match. The pattern takes only a small i, so "KIB" fails as written although
  // "kib" would pass; the lowered text then supplies a small prefix letter for the lookup below.
  if (!RE2::FullMatch(cleaned, *ReUnit) || !RE2::FullMatch(lower, *ReUnit, &prefix, &binary)) {
    return invalid();
  }
  // Decided before the i is considered, so "B", "b" and "iB" all give Byte.
  if (prefix.empty()) return StorageCapacityUnit::Byte;
  static constexpr std::string_view kPrefixes = "kmgtp";
  static constexpr std::array<std::pair<StorageCapacityUnit, StorageCapacityUnit>, 5> kByPrefix{{
      {StorageCapacityUnit::KB, StorageCapacityUnit::KiB},
      {StorageCapacityUnit::MB, StorageCapacityUnit::MiB},
      {StorageCapacityUnit::GB, StorageCapacityUnit::GiB},
      {StorageCapacityUnit::TB, StorageCapacityUnit::TiB},
      {StorageCapacityUnit::PB, StorageCapacityUnit::PiB},
  }};
  // The match guarantees one of the five letters, so find cannot fail. For "MiB" the prefix m has
  // index 1, the MB and MiB pair, and the i selects MiB.
  const auto& [decimal, binaryUnit] = kByPrefix[kPrefixes.find(prefix[0])];
  return binary == "i" ? binaryUnit : decimal;
}

}  // namespace kestu::utils
