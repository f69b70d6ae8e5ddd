#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestu::text {

// Calls `fn` with each piece of `s` between the separators, in order, without copying; an
// empty text gives one empty piece, a separator at either end an empty piece there.
template <typename Fn>
void ForEachPiece(std::string_view s, char sep, Fn&& fn) {
  for (;;) {
    const size_t at = s.find(sep);
    fn(s.substr(0, at));
    if (at == std::string_view::npos) return;
    s.remove_prefix(at + 1);
  }
}

// The pieces between the separators, as ForEachPiece visits them.
std::vector<std::string_view> Split(std::string_view s, char sep);

// The parts with `sep` between each two.
std::string Join(const std::vector<std::string>& parts, char sep);

}  // namespace kestu::text
