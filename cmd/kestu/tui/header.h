#pragma once

// The top panel: the snapshot's time and a key hint, the framed version row, and the column
// titles of the device table below it.

#include <string>

#include "cmd/kestu/tui/snapshot.h"
#include "lib/term/program.h"

namespace kestu::tui {

class ModelHeader : public term::Model {
 public:
  ModelHeader() = default;

  // Sets the time to now; no command.
  term::Cmd Init() override;
  // On a ModelMsg*, copies its time, its own version and the two tool versions.
  term::Cmd Update(const term::Msg& msg) override;
  // Six lines, each ending with a newline.
  std::string View() const override;
  // The hint line and the framed version row, without the device table's column titles; the
  // frame is left open below. Three lines, each ending with a newline.
  std::string ViewVersions() const;

 private:
  std::string hintLine() const;
  std::string versionRow() const;

  Clock::time_point t;
  std::string DCUTopVersion;
  std::string SMIVersion;
  std::string DriverVersion;
  std::string status;  // the snapshot's SourceStatus
};

}  // namespace kestu::tui
