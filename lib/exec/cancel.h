#pragma once

// The process-wide cancellation of runs (CancelAll), as the runs see it.

namespace kestu::exec {

// Whether CancelAll has been called.
bool Cancelled();
// A descriptor that polls readable once CancelAll has been called, for ever; -1 when none
// could be made, and runs then notice the cancel only between their waits.
int CancelFd();

}  // namespace kestu::exec
