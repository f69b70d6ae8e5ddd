#include "lib/web/head.h"

#include <algorithm>
#include <cstdint>

namespace kestu::web {
namespace {

// Addresses as numbers: the parts may lie in other blocks than the head, which pointers may
// not be compared across.
std::uintptr_t Address(const char* p) { return reinterpret_cast<std::uintptr_t>(p); }

std::uintptr_t End(const HeadPart& part) { return Address(part.start) + part.length; }

bool Inside(const HeadLayout& layout, const HeadPart& part) {
  return part.start != nullptr && Address(part.start) >= Address(layout.head) &&
         End(part) <= Address(layout.head) + layout.head_bytes;
}

// Whether only the NULs the library wrote over separators and line ends lie between two parts:
// from `fewest` to `most` of them, and nothing else.
bool OnlySeparators(const HeadLayout& layout, std::uintptr_t from, std::uintptr_t to,
                    std::size_t fewest, std::size_t most) {
  if (to < from || to - from < fewest || to - from > most) return false;
  const char* first = layout.head + (from - Address(layout.head));
  return std::all_of(first, first + (to - from), [](char c) { return c == '\0'; });
}

}  // namespace

std::optional<std::string> HiddenFault(const HeadLayout& layout) {
  if (!Inside(layout, layout.method) || !Inside(layout, layout.target) ||
      !Inside(layout, layout.version))
    return std::nullopt;
  // One space after the method, one after the target.
  if (!OnlySeparators(layout, End(layout.method), Address(layout.target.start), 1, 1) ||
      !OnlySeparators(layout, End(layout.target), Address(layout.version.start), 1, 1))
    return "NUL or a second space in the request line";
  // Each line ends in CR LF or a lone LF.
  std::uintptr_t at = End(layout.version);
  for (const auto& [name, value] : layout.fields) {
    if (!Inside(layout, name) || !Inside(layout, value)) return "obsolete line folding";
    if (!OnlySeparators(layout, at, Address(name.start), 1, 2)) return "NUL in a header";
    at = End(value);
  }
  // The last line's end, then the empty line's.
  if (!OnlySeparators(layout, at, Address(layout.head) + layout.head_bytes, 2, 4))
    return "NUL in a header";
  return std::nullopt;
}

}  // namespace kestu::web
