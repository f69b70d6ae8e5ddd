/*
 * Checks the round trip of marking text as zones and scanning it: the markers add no width, are
 * gone from the scanned text, and leave cell positions counted from zero.
 */
#include "lib/chart/zone.h"

#include <gtest/gtest.h>

#include "lib/style/style.h"

namespace kestu::chart {
namespace {

TEST(ZoneManager, MarkersTakeNoColumnAndScanRemovesThem) {
  ZoneManager zm;
  const int id = zm.NewZoneID();
  const std::string marked = zm.Mark(id, "ab\ncd");
  EXPECT_EQ(style::Width(marked), 2);
  EXPECT_EQ(zm.Scan(marked), "ab\ncd");
}

TEST(ZoneManager, ScanRecordsWhereTheZoneLies) {
  ZoneManager zm;
  const int first = zm.NewZoneID(), second = zm.NewZoneID();
  EXPECT_NE(first, second);
  // The bold x fills column 0 of row 1, so the first zone starts at (1, 1), and its last line
  // "cde" ends at column 2 of row 2. The space takes column 3, which puts the second zone at (4,
  // 2).
  const std::string screen = "title\n" + std::string("\x1b[1mx\x1b[0m") +
                             zm.Mark(first, "ab\ncde") + " " + zm.Mark(second, "z");
  EXPECT_EQ(zm.Scan(screen), "title\n\x1b[1mx\x1b[0mab\ncde z");
  EXPECT_EQ(zm.Get(first), (ZoneInfo{1, 1, 2, 2}));
  EXPECT_EQ(zm.Get(second), (ZoneInfo{4, 2, 4, 2}));
}

// Charts rebuilt every frame take a new zone id each time; the manager must not keep them all.
TEST(ZoneManager, OnlyTheLatestScansZonesAreKept) {
  ZoneManager zm;
  const int old = zm.NewZoneID();
  zm.Scan(zm.Mark(old, "a"));
  const int now = zm.NewZoneID();
  zm.Scan(zm.Mark(now, "b"));
  EXPECT_FALSE(zm.Get(old));
  EXPECT_EQ(zm.Get(now), (ZoneInfo{0, 0, 0, 0}));
}

TEST(ZoneManager, ForeignSequencesAndUnknownIdsStay) {
  ZoneManager zm;
  // No id was drawn from this manager, so the scan may neither strip these sequences nor record a
  // zone for 7.
  const std::string text = "\x1b[7z\x1b[2J\x1b[5;0z";
  EXPECT_EQ(zm.Scan(text), text);
  EXPECT_FALSE(zm.Get(7));
}

}  // namespace
}  // namespace kestu::chart
