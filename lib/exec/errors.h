#pragma once

#include "lib/text/syserror.h"

namespace kestu::exec {

using text::ErrnoText;

}  // namespace kestu::exec
