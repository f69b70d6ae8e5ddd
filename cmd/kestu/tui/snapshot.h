#pragma once

// The snapshot the root model hands to every panel, and how a panel finds it in a message.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cmd/kestu/backend/main.h"
#include "gpu/version_info.h"
#include "lib/term/program.h"
#include "utils/system.h"

namespace kestu::tui {

using Clock = std::chrono::system_clock;

// Created once and refreshed in place by the root model. Its texts were cleaned where they
// were read (lib/text/sanitize.h); the panels draw them as they are.
struct ModelMsg {
  Clock::time_point t;
  uint64_t index = 0;
  std::shared_ptr<const gpu::HYVersionInfo> Version;
  std::string MyVersion;
  std::map<int64_t, backend::DCUInfo> DCUInfo;
  std::map<int64_t, std::vector<backend::DCUProcessInfo>> DCUPidInfo;
  std::optional<utils::SysInfo> systemInfo;  // the start's: the load panel samples its own
  // Why the last process listing failed: DCUPidInfo is then unknown, not empty.
  std::optional<std::string> ProcessListProblem;
  // The top line's word on runs that failed or are late, fitted to the screen; "" when none.
  std::string SourceStatus;
};

// The snapshot `msg` hands to a panel, or nullptr when it is another message. The root model
// sends a pointer to its one snapshot, valid for the Update call it is given to.
inline const ModelMsg* SnapshotOf(const term::Msg& msg) {
  const auto* p = std::any_cast<ModelMsg*>(&msg);
  return p != nullptr ? *p : nullptr;
}

}  // namespace kestu::tui
