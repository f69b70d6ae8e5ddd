#include "cmd/kestu/tui/main.h"

#include <algorithm>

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
#include "lib/style/overlay.h"
#include "lib/tasks/group.h"
#include "utils/cmd.h"

namespace kestu::tui {
namespace {

// Ticks refresh every device source on multiples of this index, the cheap ones otherwise.
constexpr uint64_t kFullRefreshTicks = 60;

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
  auto snapshot = std::make_unique<ModelMsg>();
  if (auto failed = initModelInfo(*snapshot)) {
    // The versions are the snapshot's first step; with them in, the host statistics failed.
    startProblem = snapshot->Version ? HostStatisticsProblem(*failed)
                                     : DeviceToolProblem(utils::DetectCmd("hy-smi").first, *failed);
    return term::Quit();
  }
  if (DCUInfo->TooNarrow()) startProblem = NarrowTerminalProblem(width);

  Header->Init();
  DCUInfo->DCUNum = static_cast<int64_t>(snapshot->DCUInfo.size());
  std::vector<term::Cmd> cmds;
  cmds.push_back(DCUInfo->Init());
  cmds.push_back(SysLoad->Init());
  cmds.push_back(ProcessInfo->Init());
  modelMsg = std::move(snapshot);
  relayout();
  cmds.push_back(tickCmd());
  cmds.push_back(sendMsgCmd(modelMsg.get()));
  return term::Batch(std::move(cmds));
}

term::Cmd ModelMain::Update(const term::Msg& msg) {
  if (const auto* key = std::any_cast<term::KeyMsg>(&msg)) return updateKey(*key);
  if (const auto* tick = std::any_cast<TickMsg>(&msg)) {
    if (!modelMsg) return {};
    ++index;
    updateModelInfo(*modelMsg, index, tick->t);
    updatePanels();
    return tickCmd();
  }
  if (std::any_cast<ModelMsg>(&msg) && modelMsg) {
    // The start snapshot: the panels read the one kept snapshot, not the message's copy.
    updatePanels();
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
    Detail->Resize(width, modelMsg->t);
  }
  relayout();
}

void ModelMain::relayout() {
  layout =
      FitLayout(height, static_cast<int64_t>(DCUInfo->Devices()), ProcessInfo->BodyLines(), shown);
  ProcessInfo->SetBodyLines(layout.processLines);
}

term::Cmd ModelMain::updateKey(const term::KeyMsg& key) {
  const std::string& k = key.String();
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
  } else if (k == kPanelKeys[1]) {
    shown.load = !shown.load;
  } else if (k == kPanelKeys[2]) {
    shown.processes = !shown.processes;
  } else {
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
  if (key == "enter" && ProcessInfo->Selected() != nullptr) {
    openDevice(ProcessInfo->Selected()->DCU);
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

std::optional<std::string> initModelInfo(ModelMsg& model) {
  model.MyVersion = kVersion;
  model.index = 0;
  model.t = Clock::now();

  // The first frame waits for all of this: the tool runs go side by side rather than one
  // after another, and the snapshot is filled only once the version query has succeeded.
  std::optional<gpu::Result<gpu::HYVersionInfo>> version;
  std::map<int64_t, std::vector<backend::DCUProcessInfo>> processes;
  {
    tasks::Group runs;
    runs.Run([&] { version = gpu::GetHYVersionInfo(); });
    // The start snapshot's index is 0, so its refresh is always a full one.
    runs.Run([] { backend::UpdateDCUInfo(true); });
    runs.Run([&] { processes = backend::GetDCUProcessInfo(); });
    runs.Wait();
  }
  if (!*version) return version->error();
  model.Version = std::make_shared<const gpu::HYVersionInfo>(std::move(**version));
  model.DCUInfo = backend::GetDCUInfo();

  auto sys = utils::GetSysInfo();
  std::optional<std::string> sysError;
  if (sys) {
    model.systemInfo = *sys;
  } else {
    model.systemInfo.reset();
    sysError = sys.error();
  }
  model.DCUPidInfo = std::move(processes);
  return sysError;
}

void updateModelInfo(ModelMsg& modelMsg, uint64_t index, Clock::time_point t) {
  modelMsg.index = index;
  modelMsg.t = t;
  backend::UpdateDCUInfo(index % kFullRefreshTicks == 0);
  modelMsg.DCUInfo = backend::GetDCUInfo();
  modelMsg.DCUPidInfo = backend::GetDCUProcessInfo();
}

term::Cmd tickCmd() {
  return term::Every(std::chrono::seconds(1),
                     [](Clock::time_point t) -> term::Msg { return TickMsg{t}; });
}

term::Cmd sendMsgCmd(const ModelMsg* modelMsg) {
  // Copied here, on the message loop, so the command's thread never reads the snapshot while a
  // tick refreshes it.
  auto copy = std::make_shared<const ModelMsg>(*modelMsg);
  return [copy]() -> term::Msg { return ModelMsg(*copy); };
}

}  // namespace kestu::tui
