#pragma once

// The pieces of GetSysInfo with their sources given, for tests and for callers that read
// another proc tree.

#include <expected>
#include <string>

#include "lib/procfs/reader.h"
#include "utils/system.h"

namespace kestu::utils {

// The busy percent since `sampler`'s previous reading, which `reading` then replaces; 0 when
// the sampler has no previous reading yet.
double sampleCPU(CPUSampler& sampler, const procfs::CPUTimes& reading);

std::expected<SysInfo, std::string> GetSysInfo(CPUSampler& sampler, const procfs::Reader& reader);

}  // namespace kestu::utils
