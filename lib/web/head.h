#pragma once

// What the HTTP library's reading of a request head hides from its user. The library parses
// the head in place: the request line's parts and each field's name and value stay where they
// came, and the separators and line ends between them are overwritten with NULs. It then reads
// each part as a C string, so a NUL the client sent cuts a value short without a word: what
// followed it is silently dropped. And it copies a field out of the head only to join an
// obsolete folded line to it (onto the name). Both show in where the parts lie: bytes left
// over between one part's end and the next one's start, or a part outside the head.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kestu::web {

// One part as the library hands it out: where it starts and its length up to the first NUL.
struct HeadPart {
  const char* start = nullptr;
  std::size_t length = 0;
};

struct HeadLayout {
  const char* head = nullptr;  // the first byte of the request line
  std::size_t head_bytes = 0;  // through the empty line that ends the head
  HeadPart method, target, version;
  std::vector<std::pair<HeadPart, HeadPart>> fields;  // name and value, in the order sent
};

// Why the head must be refused: a NUL or a second space in the request line, a NUL in a field,
// or a folded line.
// Nothing when the head is sound, and also when the parts do not lie in the head at all (the
// library does not parse in place): then there is nothing to tell by.
std::optional<std::string> HiddenFault(const HeadLayout& layout);

}  // namespace kestu::web
