#pragma once

#include "lib/text/syserror.h"

namespace exec {

using text::ErrnoText;

}  // namespace exec
