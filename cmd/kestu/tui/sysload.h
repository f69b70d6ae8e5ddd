#pragma once

// The system load panel: load averages, CPU and memory use, and the mean utilisation and
// memory use of the DCUs, each over a braille time chart of its recent history.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cmd/kestu/backend/main.h"
#include "cmd/kestu/tui/timechart.h"
#include "lib/style/style.h"
#include "lib/term/program.h"
#include "utils/system.h"

namespace kestu::tui {

// A figure per device: device id and value, in ascending id, each id once. A flat map, since
// the history keeps 600 samples of them: a tree of 8 devices would take 1 KiB a sample.
using DeviceFigures = std::vector<std::pair<int64_t, float>>;

// One load sample.
struct SysLoadInfo {
  std::chrono::system_clock::time_point T;
  DeviceFigures DCUUsage;
  DeviceFigures DCUMemUsage;
  double Load1 = 0;
  double Load5 = 0;
  double Load15 = 0;
  uint64_t MemTotal = 0;
  uint64_t SwapTotal = 0;
  uint64_t MemUsed = 0;
  uint64_t SwapUsed = 0;
  double MemUsedPercent = 0;
  double SwapUsedPercent = 0;
  double CPUPercent = 0;
  // Whether the host could be read for this sample: when not, the host figures above are
  // unknown (drawn N/A, charted as no point), never the last sample's again.
  bool HostKnown = false;
  // Means over the devices whose figure is known; unknown when no device's is.
  std::optional<float> DCUUsageAvg;
  std::optional<float> DCUMemUsageAvg;
};

// A hash map that remembers the order in which its keys were first entered.
template <class K, class V, class Hash>
class InsertionOrderedMap {
 public:
  // Replaces the value of a known key in place; appends a new key.
  void Set(const K& key, V value) {
    if (auto it = index_.find(key); it != index_.end()) {
      it->second->second = std::move(value);
      return;
    }
    items_.emplace_back(key, std::move(value));
    index_.emplace(key, std::prev(items_.end()));
  }
  const V* Get(const K& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }
  bool Delete(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    items_.erase(it->second);
    index_.erase(it);
    return true;
  }
  size_t Len() const { return items_.size(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::list<std::pair<K, V>> items_;
  std::unordered_map<K, typename std::list<std::pair<K, V>>::iterator, Hash> index_;
};

struct TimeHash {
  size_t operator()(std::chrono::system_clock::time_point t) const {
    return std::hash<std::chrono::system_clock::rep>{}(t.time_since_epoch().count());
  }
};

class ModelSysLoad : public term::Model {
 public:
  using Clock = std::chrono::system_clock;
  using SysInfoSource = std::function<std::expected<utils::SysInfo, std::string>()>;
  using ClockSource = std::function<Clock::time_point()>;

  // `readSysInfo` and `now` default to the host and the system clock when empty.
  ModelSysLoad(int64_t width, SysInfoSource readSysInfo, ClockSource now);

  term::Cmd Init() override;
  // Takes a new sample on a pointer to the snapshot (ModelMsg*); ignores anything else.
  term::Cmd Update(const term::Msg& msg) override;
  // Twelve lines, each ended by a newline.
  std::string View() const override;
  // The same with the frame's bottom corners: the panel is the last of the screen.
  std::string ViewClosing() const;
  // The panel folded to one line of its figures and the rule under it, which closes the frame
  // when `closesFrame`.
  std::string ViewFolded(bool closesFrame) const;
  // The same text made by framing the four blocks and joining them with the styling library,
  // as View makes it when the right-hand charts have no columns.
  std::string ViewByJoining() const;

  // Draws the charts and the axis labels in `profile` rather than in what the terminal shows.
  void SetColorProfile(style::Profile profile);

  // Lays the panel out again for a terminal of `width` columns: the device charts take the new
  // width, keeping the points they hold.
  void Resize(int64_t width);

  // Declared for colouring a text; nothing calls it, and it returns the text unchanged.
  std::string RanderColor(std::string_view text) const;

  void updateInfo(Clock::time_point t);

  std::unique_ptr<MyTimeChart> SysMem;
  std::unique_ptr<MyTimeChart> SysCPU;
  std::unique_ptr<MyTimeChart> DCU;
  std::unique_ptr<MyTimeChart> DCUMem;
  std::map<int64_t, backend::DCUInfo> Cache;
  InsertionOrderedMap<Clock::time_point, SysLoadInfo, TimeHash> SysInfo;
  std::priority_queue<Clock::time_point, std::vector<Clock::time_point>,
                      std::greater<Clock::time_point>>
      Keys;
  std::shared_ptr<const SysLoadInfo> current;
  std::string topLine;
  std::string bottomLine;
  kestu::style::Style style;
  int64_t width = 0;
  std::vector<kestu::style::Color> colors;

 private:
  // The host figures of a new sample; unknown when the host cannot be read.
  SysLoadInfo hostSample(Clock::time_point t);
  // The two rules, from the width and the axis style.
  void buildRules();

  // The texts laid over the four charts, from the current sample.
  struct Texts {
    std::string load, mem, dcuMem, dcu;
  };
  Texts texts() const;

  // Its own previous CPU reading, so the CPU figure covers the time since the panel's last
  // sample rather than since the root model's.
  utils::CPUSampler cpuSampler;
  style::Style axisStyle;
  SysInfoSource readSysInfo;
  ClockSource now;
};

std::unique_ptr<ModelSysLoad> NewModelSysLoad(int64_t width);

// A time axis of exactly `l` columns whose right end is now, one column for two seconds.
std::string genXAxis(int64_t l);
// The same, its labels drawn with `labelStyle`.
std::string genXAxis(int64_t l, const style::Style& labelStyle);

// The history's bound: ten minutes at one sample a second.
inline constexpr size_t kSysLoadHistory = 600;

}  // namespace kestu::tui
