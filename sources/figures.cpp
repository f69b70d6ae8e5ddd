/*
 * Turns a number with a unit into a plain value in base units. Frequencies and transfer rates
 * share one scaling routine and differ only in their unit tables, while a link width, marked by a
 * prefix, is parsed on its own. Text that does not parse whole gives nothing, never a zero.
 */
#include "sources/figures.h"

#include <charconv>
#include <string>
#include <utility>

namespace kestu::sources {
namespace {

std::string lower(std::string_view text) {
  std::string out;
  for (char ch : text) out += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  return out;
}

// A whole non-negative number before one of `units` (lower case), scaled by that unit. The
// bound keeps a garbled figure from passing for a huge one.
template <size_t N>
std::optional<double> scaled(std::string_view text,
                             const std::pair<const char*, double> (&units)[N]) {
  const std::string low = lower(text);
  for (const auto& [suffix, scale] : units) {
    std::string_view s(low);
    if (!s.ends_with(suffix)) continue;
    s.remove_suffix(std::char_traits<char>::length(suffix));
    while (s.ends_with(' ')) s.remove_suffix(1);
    double n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // The bound applies before scaling, so "1e9mhz" is refused for its 1e9. Written as !(n >= 0),
    // the test refuses NaN as well as negatives.
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || !(n >= 0) || n > 1e6)
      return std::nullopt;
    return n * scale;
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> ParseFrequency(std::string_view text) {
  // The first matching suffix decides, so "hz" must stay last: it also ends "1600mhz" and would
  // leave "1600m", which does not parse.
  static const std::pair<const char*, double> units[] = {
      {"ghz", 1e9}, {"mhz", 1e6}, {"khz", 1e3}, {"hz", 1}};
  return scaled(text, units);
}

std::optional<double> ParseTransferRate(std::string_view text) {
  static const std::pair<const char*, double> units[] = {{"gt/s", 1e9}, {"mt/s", 1e6}};
  return scaled(text, units);
}

std::optional<int64_t> ParseLinkWidth(std::string_view text) {
  if (text.size() < 2 || (text[0] != 'x' && text[0] != 'X')) return std::nullopt;
  int64_t lanes = 0;
  auto [end, ec] = std::from_chars(text.data() + 1, text.data() + text.size(), lanes);
  // Parsing must reach the end of the text, so "x16 " gives nothing.
  if (ec != std::errc{} || end != text.data() + text.size() || lanes <= 0 || lanes > 1024)
    return std::nullopt;
  return lanes;
}

}  // namespace kestu::sources
