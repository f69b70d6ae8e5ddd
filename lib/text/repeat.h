#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestu::text {

// `s` written `n` times one after another; nothing when `n` is zero or less.
std::string Repeat(std::string_view s, int64_t n);
// `n` spaces; nothing when `n` is zero or less.
std::string Spaces(int64_t n);

}  // namespace kestu::text
