#pragma once

// A broken invariant is a fault like a crash: it stops the run and keeps the input.
#ifndef FUZZ_CHECK
#define FUZZ_CHECK(cond)           \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)
#endif
