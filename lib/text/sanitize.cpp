/*
 * Replaces control characters and invalid UTF-8 with "?". Walk splits the text into code points
 * and stray bytes and judges each one; IsClean and Sanitize differ only in what they do with its
 * verdicts.
 */
#include "lib/text/sanitize.h"

#include <utf8proc.h>

namespace kestu::text {
namespace {

bool IsPrintableAscii(unsigned char c) { return c >= 0x20 && c < 0x7f; }

bool IsControl(utf8proc_int32_t cp) { return cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp < 0xa0); }

// Calls `emit(piece, clean)` for each code point or invalid byte of `s`, in order.
template <typename Emit>
void Walk(std::string_view s, Emit&& emit) {
  auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    if (IsPrintableAscii(*p)) {
      emit(std::string_view(reinterpret_cast<const char*>(p), 1), true);
      ++p;
      --left;
      continue;
    }
    utf8proc_int32_t cp = -1;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0 || cp < 0) {
      emit(std::string_view(), false);
      // Only one byte is skipped, so that a valid character right after a broken one is still
      // found; each invalid byte costs one "?".
      ++p;
      --left;
      continue;
    }
    emit(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n)),
         !IsControl(cp));
    p += n;
    left -= n;
  }
}

}  // namespace

bool IsClean(std::string_view s) {
  bool clean = true;
  Walk(s, [&](std::string_view, bool ok) { clean = clean && ok; });
  return clean;
}

std::string Sanitize(std::string_view s) {
  if (IsClean(s)) return std::string(s);
  std::string out;
  // Enough for the whole result: a piece is copied as it is or shrinks to one byte, as the two
  // bytes of U+009B do.
  out.reserve(s.size());
  Walk(s, [&](std::string_view piece, bool ok) {
    if (ok) {
      out.append(piece);
    } else {
      out.push_back('?');
    }
  });
  return out;
}

}  // namespace kestu::text
