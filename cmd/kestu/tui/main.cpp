#include "cmd/kestu/tui/main.h"

#include <algorithm>
#include <utility>

#include "cmd/kestu/tui/dcuinfo.h"
#include "cmd/kestu/tui/detail.h"
#include "cmd/kestu/tui/header.h"
#include "cmd/kestu/tui/help.h"
#include "cmd/kestu/tui/process.h"
#include "cmd/kestu/tui/startproblem.h"
#include "cmd/kestu/tui/sysload.h"
#include "cmd/kestu/tui/utils.h"
#include "gpu/hysmi.h"
#include "kestu/version.h"
#include "lib/exec/exec.h"
#include "lib/style/overlay.h"
#include "lib/tasks/group.h"
#include "utils/cmd.h"

namespace kestu::tui {
namespace {

// Ticks refresh every device source once in this time, the cheap ones otherwise.
constexpr std::chrono::milliseconds kFullRefreshEvery = std::chrono::minutes(1);
// A start that takes longer than this shows what it waits for.
constexpr auto kStartPatience = std::chrono::seconds(1);

}  // namespace

ModelMain::ModelMain(int64_t width_, int64_t height_)
    : width(width_),
      height(height_),
      Header(std::make_unique<ModelHeader>()),
      DCUInfo(std::make_unique<ModelDCUInfo>(width_, height_)),
      SysLoad(NewModelSysLoad(width_)),
      ProcessInfo(std::make_unique<ModelProcessInfo>(width_)),
      Detail(std::make_unique<ModelDeviceDetail>(width_)) {}

ModelMain::~ModelMain() = default;

std::unique_ptr<ModelMain> NewModelMain(int64_t width, int64_t height) {
  return std::make_unique<ModelMain>(width, height);
}

term::Cmd ModelMain::Init() {
  // Too narrow a terminal needs no tool run to say so.
  if (DCUInfo->TooNarrow()) {
    startProblem = NarrowTerminalProblem(width);
    return term::Quit();
  }
  startedAt = std::chrono::steady_clock::now();
  term::Cmd start = startCmd();
  term::Cmd slow = term::After(kStartPatience, [] { return term::Msg(StartSlowMsg{}); });
  return term::Batch({std::move(start), std::move(slow)});
}

term::Cmd ModelMain::startCmd() {
  auto tracker = runs;
  return [tracker]() -> term::Msg {
    auto snapshot = std::make_shared<ModelMsg>();
    gpu::RunOptions options;
    options.tracker = tracker.get();
    std::vector<backend::RunProblem> problems;
    auto failed = initModelInfo(*snapshot, options, &problems);
    if (!failed) return StartedMsg{std::move(snapshot), std::nullopt, std::move(problems)};
    // The versions are the snapshot's first step; with them in, the host statistics failed.
    if (snapshot->Version) return StartedMsg{nullptr, HostStatisticsProblem(*failed), {}};
    return StartedMsg{nullptr, DeviceToolProblem(utils::LocateCmd("hy-smi"), *failed), {}};
  };
}

void ModelMain::StartNow() {
  Init();
  if (startProblem) return;
  Update(startCmd()());
}

void ModelMain::TickNow(Clock::time_point t) {
  Update(TickMsg{t});
  if (refreshing && refreshIndex == index) Update(refreshCmd(refreshFull)());
}

term::Cmd ModelMain::started(const StartedMsg& msg) {
  if (msg.failed) {
    startProblem = msg.failed;
    return term::Quit();
  }
  Header->Init();
  DCUInfo->DCUNum = static_cast<int64_t>(msg.snapshot->DCUInfo.size());
  std::vector<term::Cmd> cmds;
  cmds.push_back(DCUInfo->Init());
  cmds.push_back(SysLoad->Init());
  cmds.push_back(ProcessInfo->Init());
  modelMsg = std::make_unique<ModelMsg>(std::move(*msg.snapshot));
  sources.Refreshed(msg.problems, modelMsg->t);
  modelMsg->SourceStatus = sourceStatus(modelMsg->t);
  updatePanels();
  cmds.push_back(tickCmd(interval));
  return term::Batch(std::move(cmds));
}

term::Cmd ModelMain::Update(const term::Msg& msg) {
  viewChanged = true;
  if (const auto* key = std::any_cast<term::KeyMsg>(&msg)) return updateKey(*key);
  if (const auto* t = std::any_cast<TickMsg>(&msg)) return tick(t->t);
  if (const auto* r = std::any_cast<RefreshedMsg>(&msg)) {
    refreshed(*r);
    return {};
  }
  if (const auto* s = std::any_cast<StartedMsg>(&msg)) return started(*s);
  if (std::any_cast<StartSlowMsg>(&msg) && !modelMsg) {
    // From now on the waiting screen is drawn again every second of the wait.
    startSlow = true;
    return term::After(std::chrono::seconds(1), [] { return term::Msg(StartSlowMsg{}); });
  }
  if (const auto* size = std::any_cast<term::WindowSizeMsg>(&msg)) resize(*size);
  return {};
}

void ModelMain::resize(const term::WindowSizeMsg& size) {
  // Taken before the start snapshot too, so that a start that is slow still draws at the size
  // the terminal has once it is in.
  height = size.height;
  narrow = size.width < kDCUInfoMinWidth;
  // The panels keep the last width they can be drawn at until the terminal has one again.
  columns = size.width;
  if (!narrow && size.width != width) {
    width = size.width;
    DCUInfo->Resize(width);
    SysLoad->Resize(width);
    ProcessInfo->Resize(width);
    Detail->Resize(width, modelMsg ? modelMsg->t : Clock::now());
  }
  relayout();
}

void ModelMain::relayout() {
  layout =
      FitLayout(height, static_cast<int64_t>(DCUInfo->Devices()), ProcessInfo->BodyLines(), shown);
  ProcessInfo->SetBodyLines(layout.processLines);
}

// The clock, the host figures and the keys never wait for the tool: a tick that finds the
// last refresh still under way draws without it, and the refresh's result comes when it is
// done.
term::Cmd ModelMain::tick(Clock::time_point t) {
  if (!modelMsg) return {};
  ++index;
  modelMsg->index = index;
  modelMsg->t = t;
  fullOwed = fullOwed || fullRefresh(index, interval);
  if (refreshing) {
    modelMsg->SourceStatus = sourceStatus(t);
    const term::Msg snapshot = modelMsg.get();
    Header->Update(snapshot);
    SysLoad->Update(snapshot);
    return tickCmd(interval);
  }
  refreshing = true;
  refreshIndex = index;
  refreshFull = std::exchange(fullOwed, false);
  // The panels take this tick's time and figures when its refresh comes in, so nothing shown
  // changes until then.
  viewChanged = false;
  return term::Batch({tickCmd(interval), refreshCmd(refreshFull)});
}

term::Cmd ModelMain::refreshCmd(bool full) {
  auto tracker = runs;
  const uint64_t at = index;
  return [tracker, at, full]() -> term::Msg {
    gpu::RunOptions options;
    options.tracker = tracker.get();
    auto result = std::make_shared<backend::Refreshed>(backend::Refresh(full, options));
    return RefreshedMsg{at, std::move(result)};
  };
}

void ModelMain::refreshed(const RefreshedMsg& msg) {
  refreshing = false;
  if (!modelMsg || !msg.result) return;
  updateModelInfo(*modelMsg, modelMsg->index, *msg.result);
  sources.Refreshed(msg.result->problems, modelMsg->t);
  modelMsg->SourceStatus = sourceStatus(modelMsg->t);
  if (msg.index == index) {
    // In time for its own tick: the frame is the whole tick's, as it always was.
    updatePanels();
    return;
  }
  // A later tick has drawn the clock and the host figures already.
  const term::Msg snapshot = modelMsg.get();
  Header->Update(snapshot);
  DCUInfo->Update(snapshot);
  ProcessInfo->Update(snapshot);
  relayout();
}

std::string ModelMain::sourceStatus(Clock::time_point now) const {
  return SourceStatusText(
      sources.Notes(refreshing ? runs->Running() : std::vector<gpu::RunTracker::Run>{}, now),
      width);
}

term::Cmd ModelMain::updateKey(const term::KeyMsg& key) {
  const std::string& k = key.String();
  // Too narrow, the screen is one line: no key but quit may act unseen.
  if (narrow && std::ranges::find(kQuitKeys, k) == kQuitKeys.end()) return {};
  // A filter being typed takes q and the panel keys as text, and a box takes every key.
  if (k != "ctrl+c" && ProcessInfo->Captures()) {
    ProcessInfo->Key(k);
    relayout();
    return {};
  }
  if (std::ranges::find(kQuitKeys, k) != kQuitKeys.end()) return term::Quit();
  if (!helpOpen && deviceKey(k)) return {};
  if (std::ranges::find(kHelpKeys, k) != kHelpKeys.end()) {
    helpOpen = !helpOpen;
  } else if (k == "esc" && helpOpen) {
    helpOpen = false;
  } else if (k == kPanelKeys[0]) {
    shown.devices = !shown.devices;
    // A hidden table keeps no highlight for the arrows and Enter to act on unseen.
    if (!shown.devices && deviceHighlight) {
      deviceHighlight.reset();
      DCUInfo->Highlight(deviceHighlight);
    }
  } else if (k == kPanelKeys[1]) {
    shown.load = !shown.load;
  } else if (k == kPanelKeys[2]) {
    shown.processes = !shown.processes;
  } else if (!helpOpen && modelMsg) {  // no key of the table may act while it is not shown
    ProcessInfo->Key(k);
  }
  relayout();
  return {};
}

bool ModelMain::deviceKey(const std::string& key) {
  const auto& devices = modelMsg ? modelMsg->DCUInfo : std::map<int64_t, backend::DCUInfo>{};
  if (deviceNumber) {
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9' && deviceNumber->size() < 6) {
      *deviceNumber += key;
      // Opened as soon as no other device's number begins with what was typed.
      const int64_t id = std::stoll(*deviceNumber);
      const bool longer = std::ranges::any_of(devices, [&](const auto& d) {
        const std::string other = std::to_string(d.first);
        return other.size() > deviceNumber->size() && other.starts_with(*deviceNumber);
      });
      if (!longer) openDevice(id);
    } else if (key == "enter" && !deviceNumber->empty()) {
      openDevice(std::stoll(*deviceNumber));
    } else {
      deviceNumber.reset();
    }
    return true;
  }
  if (Detail->Device()) {
    if (key == "esc") Detail->Close();
    // The page takes the table's keys too, so that none acts unseen; help and quit still work.
    return std::ranges::find(kHelpKeys, key) == kHelpKeys.end();
  }
  if (key == "d" && modelMsg) {
    deviceNumber = "";
    return true;
  }
  if (key == "tab" && modelMsg && shown.devices) {
    deviceHighlight = deviceHighlight ? std::nullopt : DCUInfo->StepDevice(0);
    DCUInfo->Highlight(deviceHighlight);
    return true;
  }
  if (deviceHighlight) {
    static const std::map<std::string, int> kSteps = {
        {"up", -1}, {"down", 1}, {"home", -100000}, {"end", 100000}};
    if (auto step = kSteps.find(key); step != kSteps.end()) {
      deviceHighlight = DCUInfo->StepDevice(step->second);
    } else if (key == "enter") {
      openDevice(*deviceHighlight);
    } else if (key == "esc") {
      deviceHighlight.reset();
    } else {
      return false;
    }
    DCUInfo->Highlight(deviceHighlight);
    return true;
  }
  if (key == "enter" && ProcessInfo->Selected() != nullptr) {
    openDevice(ProcessInfo->Selected()->DCU());
    return true;
  }
  return false;
}

void ModelMain::openDevice(int64_t id) {
  deviceNumber.reset();
  if (modelMsg) Detail->Open(id, modelMsg->t);
}

void ModelMain::updatePanels() {
  const term::Msg snapshot = modelMsg.get();
  Detail->Update(*modelMsg);
  Header->Update(snapshot);
  DCUInfo->Update(snapshot);
  SysLoad->Update(snapshot);
  ProcessInfo->Update(snapshot);
  relayout();
}

std::string ModelMain::View() const { return ViewTop(0); }

std::string ModelMain::ViewTop(int rows) const {
  // Nothing is drawn before the start snapshot is in, but what it waits for once it is slow.
  if (!modelMsg) {
    if (startProblem) return "";
    const std::string waiting =
        startSlow
            ? StartWaiting(runs->Running(), std::chrono::steady_clock::now() - startedAt, width)
            : "";
    return helpOpen ? WithHelp(waiting, width) : waiting;
  }
  if (narrow) {
    return FitText("Too narrow: kestu needs " + std::to_string(kDCUInfoMinWidth) +
                       " columns and has " + std::to_string(columns) + "; widen the window",
                   columns) +
           "\n";
  }
  if (helpOpen) return WithHelp(Detail->Device() ? Detail->View(rows) : compose(0), width);
  if (Detail->Device()) return Detail->View(rows) + "\n";
  if (auto box = ProcessInfo->Box()) return style::OverScreen(*box, compose(0), width);
  return compose(rows);
}

std::string ModelMain::compose(int rows) const {
  const bool loadFull = layout.load == LoadForm::Full;
  const bool anyBelowLoad = layout.processes;
  const bool anyBelowDevices = layout.load != LoadForm::Hidden || anyBelowLoad;
  // Panels are stacked in order; those that start below the last row are not built.
  std::string screen;
  auto full = [&] { return rows > 0 && std::count(screen.begin(), screen.end(), '\n') >= rows; };
  const Below below = loadFull          ? Below::LoadCharts
                      : anyBelowDevices ? Below::Plain
                                        : Below::Nothing;
  switch (layout.devices) {
    case DeviceForm::Full:
      screen = Header->View();
      if (full()) return screen;
      screen += DCUInfo->ViewFull(below);
      break;
    case DeviceForm::Compact:
      screen = Header->ViewVersions() + DCUInfo->ViewCompact(below);
      break;
    case DeviceForm::Hidden: {
      // The header's frame closes onto what follows it.
      constexpr int64_t kEdge = 78;
      screen = Header->ViewVersions();
      screen += loadFull          ? JoinRule(width, {0, kEdge}, {0, kEdge, width - 1})
                : anyBelowDevices ? JoinRule(width, {0, kEdge}, {0, width - 1})
                                  : JoinRule(kEdge + 1, {0, kEdge}, {});
      screen += "\n";
      break;
    }
  }
  if (full()) return screen;
  if (loadFull) {
    screen += anyBelowLoad ? SysLoad->View() : SysLoad->ViewClosing();
  } else if (layout.load == LoadForm::Folded) {
    screen += SysLoad->ViewFolded(!anyBelowLoad);
  }
  if (full() || !layout.processes) return screen;
  const auto shownLines = static_cast<int>(std::count(screen.begin(), screen.end(), '\n'));
  return screen + ProcessInfo->ViewTop(rows > 0 ? rows - shownLines : 0) + "\n";
}

std::optional<std::string> initModelInfo(ModelMsg& model, const gpu::RunOptions& options,
                                         std::vector<backend::RunProblem>* problems) {
  model.MyVersion = kVersion;
  model.index = 0;
  model.t = Clock::now();

  // The tool runs go side by side rather than one after another, and the snapshot is filled
  // only once the version query has succeeded. Without the versions kestu cannot start, so a
  // failed query ends the other runs at once.
  exec::Canceller cancel;
  gpu::RunOptions mine = options;
  mine.cancel = &cancel;
  std::optional<gpu::Result<gpu::HYVersionInfo>> version;
  std::optional<backend::Refreshed> refreshed;
  {
    tasks::Group runs;
    runs.Run([&] {
      version = gpu::GetHYVersionInfo(mine);
      if (!*version) cancel.Cancel();
    });
    // The start snapshot's index is 0, so its refresh is always a full one.
    runs.Run([&] { refreshed = backend::Refresh(true, mine); });
    runs.Wait();
  }
  if (!*version) return version->error();
  model.Version = std::make_shared<const gpu::HYVersionInfo>(std::move(**version));
  updateModelInfo(model, 0, *refreshed);
  if (problems != nullptr) *problems = refreshed->problems;

  auto sys = utils::GetSysInfo();
  if (sys) {
    model.systemInfo = *sys;
    return std::nullopt;
  }
  model.systemInfo.reset();
  return sys.error();
}

void updateModelInfo(ModelMsg& modelMsg, uint64_t index, const backend::Refreshed& refreshed) {
  modelMsg.index = index;
  modelMsg.DCUInfo = refreshed.devices;
  modelMsg.DCUPidInfo = refreshed.processes;
  modelMsg.ProcessListProblem = refreshed.processListProblem;
}

bool fullRefresh(uint64_t index, std::chrono::milliseconds period) {
  const auto ticks = std::max<int64_t>(1, (kFullRefreshEvery + period / 2) / period);
  return index % static_cast<uint64_t>(ticks) == 0;
}

term::Cmd tickCmd(std::chrono::milliseconds period) {
  return term::Every(period, [](Clock::time_point t) -> term::Msg { return TickMsg{t}; });
}

}  // namespace kestu::tui
