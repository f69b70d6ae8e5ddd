/*
 * Turns an errno value into the system's message, lowered bytewise through unsigned char because
 * tolower needs non-negative values.
 */
#include "lib/term/syserror.h"

#include <cctype>
#include <system_error>

namespace term {

std::string SystemError(int err) {
  std::string text = std::error_code(err, std::system_category()).message();
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace term
