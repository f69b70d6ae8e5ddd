#pragma once

// Marks texts as clickable zones with invisible markers and, when the screen text is scanned,
// removes the markers again and records where each zone lies.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kestu::chart {

struct ZoneInfo {
  // Columns and rows of the zone's first and last cell within the scanned text.
  int start_x = 0, start_y = 0, end_x = 0, end_y = 0;
  bool operator==(const ZoneInfo&) const = default;
};

class ZoneManager {
 public:
  // A zone id not yet given out by this manager.
  int NewZoneID();

  // `text` between the start and end markers of zone `id`: private-use CSI sequences that take
  // no column on a terminal.
  std::string Mark(int id, std::string_view text) const;

  // `text` with the markers of this manager's zones removed; records each zone's position.
  // Only the zones of the latest scan are kept, so that a manager whose charts are rebuilt
  // with new zone ids on every frame holds no more than one frame's zones.
  std::string Scan(std::string_view text);

  // Where zone `id` was found by the latest scan, if it found it.
  std::optional<ZoneInfo> Get(int id) const;

 private:
  mutable std::mutex mu_;
  int next_ = 0;
  std::map<int, ZoneInfo> zones_;
};

}  // namespace kestu::chart
