#pragma once

#include <spawn.h>

namespace kestu::exec {

// Adds to `actions` the closing, in the child, of every descriptor from `lowest` up. With
// glibc 2.34 or later that is one action; before it, one action for each descriptor open now
// without close-on-exec (those with it close at the exec anyway). A descriptor another thread
// opens without close-on-exec after this call can still reach the child there.
void AddCloseFrom(posix_spawn_file_actions_t* actions, int lowest);

}  // namespace kestu::exec
