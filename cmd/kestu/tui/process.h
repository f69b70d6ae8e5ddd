#pragma once

// The device process table panel: per device the processes that hold device memory, with
// their host facts, framed and exactly as wide as the terminal was at start.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cmd/kestu/backend/main.h"
#include "lib/style/style.h"
#include "lib/term/program.h"

namespace kestu::tui {

class ModelProcessInfo : public term::Model {
 public:
  explicit ModelProcessInfo(int64_t width);

  // Builds the fixed texts from `width`, `style`, backend::User and backend::HostName.
  term::Cmd Init() override;
  // Takes the process lists of a ModelMsg snapshot; ignores every other message.
  term::Cmd Update(const term::Msg& msg) override;
  std::string View() const override;
  std::string ViewTop(int lines) const override;

  // Init with the user and host given here rather than read from the device state.
  void initTexts(std::string_view user, std::string_view host);

  std::string Title;
  std::string DoubleMiddleLine;
  std::string MiddleLine;
  std::string BottomLine;
  std::string NoProceseLine;
  std::map<int64_t, std::vector<backend::DCUProcessInfo>> Cache;
  int64_t width;
  // The base of the user and host colours.
  style::Style style;

 private:
  std::string processRow(const backend::DCUProcessInfo& d) const;
};

}  // namespace kestu::tui
