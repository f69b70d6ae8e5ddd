/*
 * Runs the kill box as three stages: choose a signal, confirm, show the outcome. Key moves it
 * forward and tells the caller whether to keep it open; View draws the current stage. The sender
 * is called at one place only, on y or Y in the confirm stage, and its answer is kept for the last
 * view.
 */
#include "cmd/kestu/tui/kill.h"

#include <algorithm>
#include <vector>

#include "lib/style/overlay.h"
#include "lib/style/style.h"

namespace kestu::tui {
namespace {

// Keeps the order of kSignalChoices, because chosen() uses the highlighted index to look up that
// same table.
std::vector<std::string> signalNames() {
  std::vector<std::string> names;
  names.reserve(utils::kSignalChoices.size());
  for (const auto& s : utils::kSignalChoices) names.emplace_back(s.name);
  return names;
}

// Room for the frame and its margin.
constexpr int64_t kFrameColumns = 6;

}  // namespace

KillBox::KillBox(KillTarget target, Sender send)
    : target_(std::move(target)), send_(std::move(send)), signals_(signalNames()) {}

const utils::SignalChoice& KillBox::chosen() const {
  return utils::kSignalChoices[signals_.Selected()];
}

bool KillBox::Key(std::string_view key) {
  switch (stage_) {
    case Stage::kChoose:
      // The list gets each key first; Enter, Esc and q count only when it has no use for them.
      if (signals_.Move(key)) return true;
      if (key == "enter") {
        stage_ = Stage::kConfirm;
        return true;
      }
      // An unknown key is ignored and the box stays open, so a y typed too early neither sends nor
      // closes.
      return key != "esc" && key != "q";
    case Stage::kConfirm:
      if (key != "y" && key != "Y") return false;
      if (!target_.startTicks) {
        // Without its start time the pid might already name another process.
        result_ = utils::KillResult{utils::KillOutcome::kFailed,
                                    "its start time could not be read: nothing sent"};
      } else {
        result_ = send_({target_.pid, *target_.startTicks}, chosen());
      }
      // A refusal ends here too, so the user gets to read why nothing was sent.
      stage_ = Stage::kDone;
      return true;
    case Stage::kDone:
      return false;
  }
  return false;
}

std::string KillBox::View(int64_t width) const {
  // Width 94 gives 88 columns; at 26 and below the room stays at 20.
  const int room = static_cast<int>(std::max<int64_t>(width - kFrameColumns, 20));
  const std::string pid = std::to_string(target_.pid);
  // The command named in full where it fits, so that the user sees what is to end.
  const std::string command = style::Truncate(target_.command, room - 2);
  std::vector<std::string> lines;
  std::string title = "kill " + pid;
  switch (stage_) {
    case Stage::kChoose:
      lines = {command, "", "Send which signal? (arrows, Enter; Esc cancels)"};
      // Asking for as many lines as there are signals shows the whole list without scrolling.
      for (auto& l : signals_.Lines(utils::kSignalChoices.size())) lines.push_back(l);
      break;
    case Stage::kConfirm:
      lines = {"Send " + std::string(chosen().name) + " to pid " + pid + "?", command, "",
               "y sends it; any other key cancels"};
      break;
    case Stage::kDone:
      lines = {command, "", "pid " + pid + ": " + (result_ ? result_->message : "nothing sent"), "",
               "any key closes"};
      break;
  }
  return style::TitledBox(title, lines);
}

}  // namespace kestu::tui
