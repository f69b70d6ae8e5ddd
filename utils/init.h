#pragma once

namespace kestu::utils {

// Package start-up: compiles the unit pattern and takes the process-wide first CPU reading.
void Init();

// The pieces of the start-up, each in the file of its own part.
void initUnitPatterns();
void initSystem();

}  // namespace kestu::utils
