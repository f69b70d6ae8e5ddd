#pragma once

// The kill box of the process table: which signal, then a confirmation that names the pid and
// the command, then what came of it. Nothing is sent without the confirmation.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cmd/kestu/tui/chooser.h"
#include "utils/kill.h"

namespace kestu::tui {

// The process the box was opened on, as the table listed it.
struct KillTarget {
  int32_t pid = 0;
  std::optional<uint64_t> startTicks;  // unknown: the process cannot be told from a later one
  std::string command;
};

class KillBox {
 public:
  using Sender =
      std::function<utils::KillResult(const utils::ProcessIdentity&, const utils::SignalChoice&)>;
  enum class Stage { kChoose, kConfirm, kDone };

  // `send` is called once, on the confirmation (utils::SendSignal in the program).
  KillBox(KillTarget target, Sender send);

  // Handles one key; false once the box is to close. Choosing: the arrows move, Enter takes
  // the signal, Esc or q closes. Confirming: y sends, any other key closes. Done: any key.
  bool Key(std::string_view key);
  Stage stage() const { return stage_; }
  // The outcome, once the box is done.
  const std::optional<utils::KillResult>& Result() const { return result_; }

  // The framed box, at most `width` columns wide.
  std::string View(int64_t width) const;

 private:
  const utils::SignalChoice& chosen() const;

  KillTarget target_;
  Sender send_;
  Chooser signals_;
  Stage stage_ = Stage::kChoose;
  std::optional<utils::KillResult> result_;
};

}  // namespace kestu::tui
