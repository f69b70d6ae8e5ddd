#pragma once

// The root screen model: owns the four panels and the one snapshot, and drives the
// once-a-second refresh.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/kestu/backend/refresh.h"
#include "cmd/kestu/tui/layout.h"
#include "cmd/kestu/tui/snapshot.h"
#include "cmd/kestu/tui/sourcestatus.h"
#include "gpu/runs.h"
#include "lib/term/program.h"

namespace kestu::tui {

// The keys that end the program.
inline constexpr std::array<std::string_view, 2> kQuitKeys = {"q", "ctrl+c"};
// The keys that open and close the help view.
inline constexpr std::array<std::string_view, 3> kHelpKeys = {"h", "?", "f1"};
// The keys that hide and show the device table, the load panel and the process table.
inline constexpr std::array<std::string_view, 3> kPanelKeys = {"1", "2", "3"};

// The one-second tick: the time at which its timer fired.
struct TickMsg {
  Clock::time_point t;
};

// The start snapshot, gathered off the screen's thread; `failed` is set when kestu cannot go
// on, with the line that says why.
struct StartedMsg {
  std::shared_ptr<ModelMsg> snapshot;
  std::optional<std::string> failed;
  std::vector<backend::RunProblem> problems;  // the runs of the start that failed
};

// A tick's refresh of the devices and the process lists, made off the screen's thread.
struct RefreshedMsg {
  uint64_t index = 0;
  std::shared_ptr<backend::Refreshed> result;
};

// The start has taken a second: the screen says what it waits for.
struct StartSlowMsg {};

class ModelHeader;
class ModelDCUInfo;
class ModelSysLoad;
class ModelProcessInfo;
class ModelDeviceDetail;

class ModelMain : public term::Model {
 public:
  ModelMain(int64_t width, int64_t height);
  ~ModelMain() override;

  term::Cmd Init() override;
  term::Cmd Update(const term::Msg& msg) override;
  std::string View() const override;
  std::string ViewTop(int rows) const override;
  bool ViewChanged() const override { return viewChanged; }

  // The start and a tick as the program makes them, but on the calling thread, each waiting
  // for its refresh: for tests and benchmarks that drive the model without a program.
  void StartNow();
  // The time between two refreshes (one second unless set before Init).
  void SetInterval(std::chrono::milliseconds period) { interval = period; }
  void TickNow(Clock::time_point t);

  // Set when the program cannot run (the start snapshot failed or the terminal is too narrow):
  // one line saying what is wrong and what to do, for after the screen is gone.
  const std::optional<std::string>& StartProblem() const { return startProblem; }

 private:
  void updatePanels();
  term::Cmd updateKey(const term::KeyMsg& key);
  // Lays the screen out again at a new terminal size.
  void resize(const term::WindowSizeMsg& size);
  // d and a number, Enter on a process row, and Esc on the page.
  bool deviceKey(const std::string& key);
  void openDevice(int64_t id);
  // Fits the panels to the height again, after the rows, the size or the panels shown changed.
  void relayout();
  // The screen's panels in the current layout; stops once `rows` lines are made (0: never).
  std::string compose(int rows) const;
  term::Cmd startCmd();
  term::Cmd started(const StartedMsg& msg);
  term::Cmd tick(Clock::time_point t);
  void refreshed(const RefreshedMsg& msg);
  term::Cmd refreshCmd(bool full);
  std::string sourceStatus(Clock::time_point now) const;

  int64_t width;
  int64_t height;
  std::unique_ptr<ModelHeader> Header;
  std::unique_ptr<ModelDCUInfo> DCUInfo;
  std::unique_ptr<ModelSysLoad> SysLoad;
  std::unique_ptr<ModelProcessInfo> ProcessInfo;
  // The device page, over every panel while it is open.
  std::unique_ptr<ModelDeviceDetail> Detail;
  // The digits typed after d, while a device number is being typed.
  std::optional<std::string> deviceNumber;
  // Tab moves the arrows to the device table, whose highlighted device Enter opens.
  std::optional<int64_t> deviceHighlight;
  std::chrono::milliseconds interval{std::chrono::seconds(1)};
  uint64_t index = 0;
  std::unique_ptr<ModelMsg> modelMsg;
  // The help view lies over the screen while this is set; the refresh goes on underneath.
  bool helpOpen = false;
  PanelsShown shown;
  Layout layout;
  // Set while the terminal is narrower than the screen can be drawn in, `columns` wide.
  bool narrow = false;
  int64_t columns = 0;
  std::optional<std::string> startProblem;
  // The runs under way, shared with the commands that make them.
  std::shared_ptr<gpu::RunTracker> runs = std::make_shared<gpu::RunTracker>();
  std::chrono::steady_clock::time_point startedAt;
  bool startSlow = false;
  // A refresh is under way, started on tick `refreshIndex`; a full one is owed when the
  // minute's tick came while one was.
  bool refreshing = false;
  uint64_t refreshIndex = 0;
  bool refreshFull = false;
  bool fullOwed = false;
  SourceWatch sources;
  // Cleared by a tick that only starts a refresh: its frame would be the last one again.
  bool viewChanged = true;
};

std::unique_ptr<ModelMain> NewModelMain(int64_t width, int64_t height);

// Fills `model` with the start snapshot: the versions, a full refresh of the devices and the
// process lists, and the host statistics, the tool runs side by side. A failed version query
// ends the other runs at once (with a canceller of its own, in place of any in `options`).
// Returns the error of the first step that failed; `problems`, when given, gets the device runs
// that failed.
std::optional<std::string> initModelInfo(ModelMsg& model, const gpu::RunOptions& options = {},
                                         std::vector<backend::RunProblem>* problems = nullptr);
// Puts a refresh's result into the snapshot for tick `index`.
void updateModelInfo(ModelMsg& modelMsg, uint64_t index, const backend::Refreshed& refreshed);
// Whether tick `index` refreshes every device source.
// Whether tick `index` refreshes every device source: once a minute, at ticks `period` apart.
bool fullRefresh(uint64_t index, std::chrono::milliseconds period = std::chrono::seconds(1));
// The next tick, at the next multiple of `period` on the wall clock.
term::Cmd tickCmd(std::chrono::milliseconds period = std::chrono::seconds(1));
term::Cmd sendMsgCmd(const ModelMsg* modelMsg);

}  // namespace kestu::tui
