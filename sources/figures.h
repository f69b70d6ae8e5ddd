#pragma once

// Figures the device tool prints as text with a unit, read as numbers in SI units.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestu::sources {

// A clock frequency ("1600Mhz", "1.2GHz", any case) in hertz, or nothing.
std::optional<double> ParseFrequency(std::string_view text);

// A link's transfer rate ("16.0GT/s", "8 MT/s") in transfers per second, or nothing.
std::optional<double> ParseTransferRate(std::string_view text);

// A link width ("x16") in lanes, or nothing.
std::optional<int64_t> ParseLinkWidth(std::string_view text);

}  // namespace kestu::sources
