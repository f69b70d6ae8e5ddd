/*
 * Checks the three parsers against tables of texts and expected values, where {} means the text
 * must be refused and a failure prints the text.
 */
#include "sources/figures.h"

#include <gtest/gtest.h>

namespace kestu::sources {
namespace {

TEST(Figures, Frequencies) {
  // "1e9Mhz" fails on the bound, "12" for want of a unit and "Mhz" for want of a number.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"1600Mhz", 1.6e9}, {"1.2GHz", 1.2e9}, {"800 MHz", 8e8}, {"27KHz", 2.7e4},
      {"100hz", 100},     {"N/A", {}},       {"Mhz", {}},      {"-5Mhz", {}},
      {"1e9Mhz", {}},     {"12", {}},        {"", {}},         {"nanMhz", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(ParseFrequency(text), want) << text;
}

TEST(Figures, LinkRatesAndWidths) {
  const std::pair<const char*, std::optional<double>> rates[] = {
      {"16.0GT/s", 16e9}, {"2.5 GT/s", 2.5e9}, {"8gt/s", 8e9}, {"500MT/s", 5e8},
      {"16.0", {}},       {"GT/s", {}},        {"x16", {}},    {"", {}},
  };
  for (const auto& [text, want] : rates) EXPECT_EQ(ParseTransferRate(text), want) << text;
  // Either case of the prefix will do, but it must be there, and zero lanes are refused.
  const std::pair<const char*, std::optional<int64_t>> widths[] = {
      {"x16", 16}, {"X8", 8}, {"x1", 1}, {"x", {}}, {"16", {}}, {"x0", {}}, {"x16 ", {}}, {"", {}},
  };
  for (const auto& [text, want] : widths) EXPECT_EQ(ParseLinkWidth(text), want) << text;
}

}  // namespace
}  // namespace kestu::sources
