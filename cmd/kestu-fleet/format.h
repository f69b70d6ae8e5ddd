#pragma once

// Figures as the fleet view writes them; an unknown one is "N/A", never 0.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kestu::fleet {

inline constexpr std::string_view kUnknown = "N/A";

std::string Percent(std::optional<double> ratio);                             // "23.4%"
std::string GiB(std::optional<double> bytes);                                 // "12.0G"
std::string Memory(std::optional<double> used, std::optional<double> total);  // "12.0G/64.0G"
std::string Celsius(std::optional<double> c);                                 // "78.0C"
std::string Watts(std::optional<double> w);                                   // "350W", "24.3kW"
std::string Count(std::optional<int> n);
// "4 s", "3 min", "2 h": how long ago.
std::string Age(std::chrono::seconds s);

// `s` padded with spaces or cut to exactly `width` columns, from the left or right.
std::string Fit(std::string_view s, int width, bool right = false);

// `s` in colour `hex` ("#rrggbb"), or plain when the terminal shows none.
std::string Paint(std::string_view s, const char* hex);

// One device's cell: a block coloured by its utilisation along the bars' gradient; an
// unknown utilisation gives a grey dot.
std::string DeviceCell(std::optional<double> utilization);

}  // namespace kestu::fleet
