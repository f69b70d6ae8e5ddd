#include "lib/text/syserror.h"

#include <string.h>

namespace text {

std::string ErrnoText(int err) {
  const char* description = ::strerrordesc_np(err);
  std::string s = description != nullptr ? description : "unknown error " + std::to_string(err);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

}  // namespace text
