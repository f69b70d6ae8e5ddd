#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestu::text {

// The system's description of an errno value, starting in lower case ("permission denied",
// "remote I/O error"); "unknown error N" for a value it has no text for. Unlike strerror, safe
// to call from several threads, and the same in every locale.
std::string ErrnoText(int err);

// The description of a standard signal as the C library words it ("Killed", "Terminated");
// nothing for a real-time signal or a number that names no signal.
std::optional<std::string_view> SignalDescription(int sig);

}  // namespace kestu::text
