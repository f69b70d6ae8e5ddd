#pragma once

#include "gpu/hysmi.h"
#include "utils/init.h"

// The start-up every target needs before its first input.
inline void initParsers() {
  kestu::utils::initUnitPatterns();
  kestu::gpu::Init();
}

// A kept text that could carry a control sequence to the terminal is a fault like a crash.
#define FUZZ_CHECK(cond)           \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)
