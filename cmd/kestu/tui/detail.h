#pragma once

// The device page: one device's every figure, its processes, and charts of its utilisation,
// memory, temperature and power over the last minutes. The history is kept for every device
// from the first snapshot on, so a page opened later has its minutes at once.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cmd/kestu/backend/main.h"
#include "cmd/kestu/tui/snapshot.h"
#include "cmd/kestu/tui/timechart.h"
#include "lib/style/style.h"

namespace kestu::tui {

// One snapshot's figures of a device that the page charts; an unknown figure adds no point.
// Kept for every device, 600 a device: the figures stay as the tool's floats.
struct DeviceSample {
  Clock::time_point t;
  std::optional<float> utilization;
  std::optional<double> memoryPercent;  // the tool's, or worked out from the amounts
  std::optional<float> temperature, power;
};

class ModelDeviceDetail {
 public:
  explicit ModelDeviceDetail(int64_t width);

  // Keeps the snapshot's devices and processes and adds a sample of each device.
  void Update(const ModelMsg& snapshot);
  // Opens the page of device `id`, whether or not the snapshot lists it.
  void Open(int64_t id, Clock::time_point now);
  void Close();
  std::optional<int64_t> Device() const { return open_; }
  void Resize(int64_t width, Clock::time_point now);
  void SetColorProfile(style::Profile profile);

  // The page, `width` columns wide and at most `rows` lines tall (0: as tall as it needs).
  std::string View(int rows = 0) const;

 private:
  struct Charts {
    std::unique_ptr<MyTimeChart> utilization, memory, temperature, power;
  };
  void buildCharts(Clock::time_point now);
  void feed(const DeviceSample& s, Clock::time_point now);
  std::vector<std::string> figureLines() const;
  std::vector<std::string> chartLines() const;
  std::vector<std::string> processLines() const;

  int64_t width_;
  std::map<int64_t, backend::DCUInfo> devices_;
  std::map<int64_t, std::vector<backend::DCUProcessInfo>> processes_;
  std::map<int64_t, std::deque<DeviceSample>> history_;
  std::optional<int64_t> open_;
  Charts charts_;
  std::optional<style::Profile> profile_;
};

// The page's figure lines for `device`, each "label  figures", unknown figures as N/A.
std::vector<std::string> DeviceFigureLines(const backend::DCUInfo& device);

}  // namespace kestu::tui
