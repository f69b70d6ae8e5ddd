#pragma once

#include "fuzz/check.h"
#include "gpu/hysmi.h"
#include "utils/init.h"

// The start-up every target needs before its first input.
inline void initParsers() {
  kestu::utils::initUnitPatterns();
  kestu::gpu::Init();
}
