#pragma once

// The device status table: two lines per device with its identity, state and load, ending in
// gradient bars of utilisation and memory use, between rules that continue the header's frame.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "cmd/kestu/backend/main.h"
#include "cmd/kestu/tui/snapshot.h"
#include "lib/progress/progress.h"
#include "lib/style/style.h"
#include "lib/term/program.h"

namespace kestu::tui {

// Below kDCUInfoMinWidth columns the program does not start. Device lines are never narrower
// than kDCUInfoWholeWidth columns, so a terminal between the two cuts their ends.
inline constexpr int64_t kDCUInfoMinWidth = 94;
inline constexpr int64_t kDCUInfoWholeWidth = 102;

// What the frame holds right under the device table: the load panel's charts, a block as wide
// as the screen with no inner column, or nothing (the table closes the frame).
enum class Below { LoadCharts, Plain, Nothing };

class ModelDCUInfo : public term::Model {
 public:
  ModelDCUInfo(int64_t width, int64_t height);

  // Quits below kDCUInfoMinWidth columns; otherwise sizes and builds the bar. No command then.
  term::Cmd Init() override;
  bool TooNarrow() const { return width < kDCUInfoMinWidth; }
  // Sizes the bars again for a terminal of `width` columns.
  void Resize(int64_t width);
  // On a ModelMsg*, replaces the panel's device table with a copy of the snapshot's.
  term::Cmd Update(const term::Msg& msg) override;
  // The top rule, one block per device (ascending id), the bottom rule; ends with a newline.
  std::string View() const override;
  // The same, its bottom rule joining what lies below.
  std::string ViewFull(Below below) const;
  // One line per device with both its bars, under column titles of its own and a rule that
  // closes the header's frame; as wide as the terminal. Ends with a newline.
  std::string ViewCompact(Below below) const;
  size_t Devices() const { return info.size(); }

  // Draws the bars in `profile` rather than in what the terminal shows; takes effect at Init.
  void SetColorProfile(style::Profile profile) { profile_ = profile; }

  // The device whose id cell is drawn highlighted (reversed, or marked with > where the
  // terminal shows no attribute); none by default.
  void Highlight(std::optional<int64_t> id) { highlighted_ = id; }
  // The id `step` devices after (or before) the highlighted one, stopping at either end; the
  // first device when none is highlighted; none without devices.
  std::optional<int64_t> StepDevice(int step) const;

  // Devices in the first snapshot; set by the root model, not read here.
  int64_t DCUNum = 0;

 private:
  // The gradient bar at `percent`; an empty one reading N/A when the figure is unknown.
  std::string bar(const progress::Model& model, const std::optional<float>& percent) const;
  std::string deviceBlock(const backend::DCUInfo& d) const;
  std::string firstLine(const backend::DCUInfo& d) const;
  std::string secondLine(const backend::DCUInfo& d) const;
  std::string compactLine(const backend::DCUInfo& d) const;
  // The border and the id cell that open a device's first line.
  std::string idCell(const backend::DCUInfo& d) const;
  // The bar drawn `width` columns wide.
  progress::Model barOf(int64_t width) const;
  // The line that stands for the devices of an empty table, `lineWidth` columns wide.
  std::string noDevicesLine(int64_t lineWidth) const;

  int64_t width;
  // Kept from construction; the panel lays out by width alone.
  [[maybe_unused]] int64_t height;
  std::map<int64_t, backend::DCUInfo> info;
  // Whether a snapshot has come, so that an empty table means the host has no device.
  bool received = false;
  progress::Model pro;
  int64_t proWidth = 15;
  // The two bars of a compact line, side by side in what its text leaves of the width.
  progress::Model compactUtil, compactMem;
  std::optional<style::Profile> profile_;
  std::optional<int64_t> highlighted_;
};

}  // namespace kestu::tui
