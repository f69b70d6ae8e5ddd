#pragma once

// The damaged outputs of HYSMI_SIM_FAULT.

#include <cstdint>

#include "tools/hy-smi-sim/output.h"
#include "tools/hy-smi-sim/settings.h"

namespace hysmi {

// Random bytes mixed with NULs, invalid UTF-8, escape sequences, control characters and pieces
// of valid lines. The same seed gives the same bytes. When `bothStreams`, part of it goes to
// standard error.
Output Garbage(uint64_t seed, bool bothStreams);

// Pads `normal` to `bytes` in total with very long banner lines (which every reader of the tool
// skips), placed after the first line so that a reader that stops early loses the real data.
// The version output is one line that must stay one line: there the padding goes inside its
// parentheses. An output already that large is left as it is.
void PadToSize(Output& normal, uint64_t bytes, Invocation which);

// The first half of standard output's text, then a failure message on standard error.
Output Truncated(const Output& normal, uint64_t code);

// `normal` after the error line a tool writes to standard error when one of its queries fails.
Output AfterErrorLine(const Output& normal);

}  // namespace hysmi
