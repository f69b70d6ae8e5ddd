/*
 * Checks the parsing of the full hy-smi report from fixed texts, without running the tool. Whole
 * reports go through parseSMIAllReport, which sorts tagged lines by device, while single-device
 * texts without tags go straight to parseSMIAllOutput. Most records are compared as the text that
 * dump makes of them, so a field filled by mistake fails a test just as a missing one does. The
 * last two tests cover regMatch itself: its choice of groups, and its agreement with a plain RE2
 * search.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "gpu/hysmi.h"
#include "gpu/patterns.h"

namespace kestu::gpu {
namespace {

// A file that cannot be opened gives an empty text and no error here. The parser then returns no
// devices, so the size check in ReportOfTwoDevices is what fails.
std::string readFixture(const std::string& name) {
  std::ifstream in(std::string(KESTU_SOURCE_DIR) + "/gpu/testdata/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An unknown value shows as "?", so that it differs from an empty text and from 0.
template <typename T>
std::string show(const std::optional<T>& v) {
  if (!v) return "?";
  std::ostringstream o;
  // The stream's default of six significant digits applies to floats: 806.25 shows in full, but
  // two figures that differ only beyond the sixth digit would show alike.
  o << *v;
  return o.str();
}

// Keeps two unknowns apart: a clock that was not found is "none", while one found without a level
// still shows its frequency, as in "?(300Mhz)".
std::string clock(const std::optional<ClockInfo>& c) {
  return c ? show(c->Level) + "(" + c->Freq + ")" : "none";
}

// One field a line, so a failing comparison names the field.
std::string dump(const SMIAllOutput& r) {
  std::ostringstream o;
  o << "Id=" << r.Id << "\nDeviceId=" << show(r.DeviceId)
    << "\nVBIOSVersion=" << show(r.VBIOSVersion) << "\nTemps=" << show(r.TempEdge) << ","
    << show(r.TempJunction) << "," << show(r.TempMem) << "," << show(r.TempCores)
    << "\nClocks=" << clock(r.FClock) << "," << clock(r.MClock) << "," << clock(r.SClock) << ","
    << clock(r.SOCClock) << "\nPCIEClock="
    << (r.PCIEClock ? show(r.PCIEClock->Level) + "|" + r.PCIEClock->BandWidth + "|" +
                          r.PCIEClock->Times + "|" + r.PCIEClock->Freq
                    : "none")
    << "\nPerLevel=" << show(r.PerLevel) << "\nPwr=" << show(r.MaxPwr) << "," << show(r.AvgPwr)
    << "\nUsage=" << show(r.HCUUsage) << "," << show(r.HCUMemUsage)
    << "\nHCUMemVendor=" << show(r.HCUMemVendor) << "\nPCIERelayCount=" << show(r.PCIERelayCount)
    << "\nSerialNumber=" << show(r.SerialNumber) << "\nVoltage=" << show(r.Voltage)
    << "\nPCIBus=" << show(r.PCIBus) << "\nFW=" << show(r.MECFWVersion) << ","
    << show(r.MEC2FWVersion) << "," << show(r.RLCFWVersion) << "," << show(r.SDMAVersion) << ","
    << show(r.SDMA2Version) << "," << show(r.SMCVersion) << "\nCardSeries=" << show(r.CardSeries)
    << "\nCardVendor=" << show(r.CardVendor);
  return o.str();
}

class SMIAllTest : public ::testing::Test {
 protected:
  // googletest calls this once, before the first test of the suite, so the tests share whatever
  // Init sets up.
  static void SetUpTestSuite() { Init(); }
};

TEST_F(SMIAllTest, ReportOfTwoDevices) {
  auto got = parseSMIAllReport(readFixture("smi_all_two.txt"));
  ASSERT_TRUE(got.has_value()) << got.error();
  // Device 2's only line is indented and device 3's lines are empty: neither has a record.
  ASSERT_EQ(got->size(), 2u);

  // Fields left unset here show as "?" in the dump, so the comparison also proves that the parser
  // filled nothing else.
  SMIAllOutput want0;
  want0.Id = 0;
  want0.DeviceId = "0x6320";
  want0.TempEdge = 34.0f;
  want0.TempJunction = 36.5f;
  want0.TempMem = 33.0f;
  want0.FClock = ClockInfo{0, "1250Mhz"};
  want0.MClock = ClockInfo{2, "1000Mhz"};
  want0.SClock = ClockInfo{std::nullopt, "300Mhz"};  // no level printed
  // The order follows fill: level, then group 4 (the frequency), then groups 2 and 3. The printed
  // line has the frequency last.
  want0.PCIEClock = PcieClockInfo{1, "619Mhz", "16.0GT/s", "x16"};
  want0.PerLevel = "auto";
  want0.MaxPwr = 300.0f;
  want0.AvgPwr = 45.5f;
  want0.HCUUsage = 12.5f;
  want0.HCUMemUsage = 3.0f;
  want0.HCUMemVendor = "samsung";
  // A zero that was read, which must show as "0" and not as the "?" of an unknown count.
  want0.PCIERelayCount = 0;
  want0.SerialNumber = "PCB05A12345";
  want0.Voltage = 806.0f;
  want0.PCIBus = "0000:43:00.0";
  want0.MECFWVersion = "12.0";
  want0.MEC2FWVersion = "12.1";
  want0.RLCFWVersion = "22";
  want0.SDMAVersion = "6";
  want0.SDMA2Version = "7";
  want0.SMCVersion = "00.40.36.00";
  // The double space is expected to survive: only white space around a value may go, not that
  // inside it.
  want0.CardSeries = "K100 AI  Card";
  want0.CardVendor = "Chengdu  Co., Ltd.";
  // The VBIOS version holds a "-", which its pattern does not take: the field stays unknown.
  EXPECT_EQ(dump(got->at(0)), dump(want0));

  SMIAllOutput want1;
  want1.Id = 1;
  want1.DeviceId = "0x6321";
  want1.TempEdge = 41.0f;
  want1.PerLevel = "manual";  // the first of two matching lines wins
  want1.PCIBus = "0000:53:00.0";
  want1.SOCClock = ClockInfo{3, "960Mhz"};
  want1.CardSeries = "K100";
  EXPECT_EQ(dump(got->at(1)), dump(want1));
}

TEST_F(SMIAllTest, OneFieldPerPattern) {
  struct Case {
    std::string text;
    SMIAllOutput want;  // Id 7 throughout
  };
  // Starts each expected record afresh with Id 7 and lets the lambda set just the fields its text
  // should fill. An empty lambda therefore expects a record that holds nothing but the Id.
  auto with = [](auto set) {
    SMIAllOutput r;
    r.Id = 7;
    set(r);
    return r;
  };
  Case cases[] = {
      {"temperature (SENSOR EDGE) (c): 55", with([](auto& r) { r.TempEdge = 55; })},
      {"Temperature (Sensor edge) (C): 1.2.3", with([](auto&) {})},  // no number: unknown
      {"Max Graphics Package Power (W):", with([](auto&) {})},
      {"PCIe Replay Count: 99999999999999999999", with([](auto&) {})},  // out of range
      {"PCIe Replay Count: 12", with([](auto& r) { r.PCIERelayCount = 12; })},
      {"Voltage (mV) : 806.25", with([](auto& r) { r.Voltage = 806.25f; })},
      {"pcie clock level (8.0GT/s, x8 100Mhz)", with([](auto& r) {
         // With no level printed the pattern still matches, but its first group does not parse as
         // an integer. Only the level becomes unknown, and the three texts are kept.
         r.PCIEClock = PcieClockInfo{std::nullopt, "100Mhz", "8.0GT/s", "x8"};
       })},
      // The groups 3 and 4 of a PCIe clock line are separated by exactly one white space.
      {"pcie clock level 1 (8.0GT/s, x8  100Mhz)", with([](auto&) {})},
      {"fclk clock level: 1 (12 Mhz)", with([](auto&) {})},
      {"PCI Bus: 0000:43:00.0/extra", with([](auto& r) { r.PCIBus = "0000:43:00.0"; })},
      {"Card Series: \x1b[31mred", with([](auto& r) { r.CardSeries = "?[31mred"; })},
      {"Card Vendor: caf\xe9", with([](auto& r) { r.CardVendor = "caf?"; })},
      // White space after the colon may run over the end of the line, as "\s" takes "\n".
      {"Card Series:\nK100", with([](auto& r) { r.CardSeries = "K100"; })},
      {"HCU use (%): 1\nHCU use (%): 2", with([](auto& r) { r.HCUUsage = 1; })},
      {"HCU memory use (%): 9", with([](auto& r) { r.HCUMemUsage = 9; })},
      // Older releases say DCU where current ones say HCU.
      {"DCU use (%): 3\nDCU memory use (%): 4\nDCU Memory Vendor: hynix", with([](auto& r) {
         // All three fields come from one text, because each row of the parser's table searches
         // the whole text on its own.
         r.HCUUsage = 3;
         r.HCUMemUsage = 4;
         r.HCUMemVendor = "hynix";
       })},
      // A device without a line leaves that figure unknown: no 0 C, no 0 W, no empty bus id.
      {"Card Series: K100", with([](auto& r) { r.CardSeries = "K100"; })},
      // A value a tool cannot give, printed in its place.
      {"Temperature (Sensor core) (C): N/A\nMax Graphics Package Power (W): not supported\n"
       "PCI Bus: N/A\nCard Series: n/a\nCard Vendor: Not Supported\nHCU Memory Vendor:",
       with([](auto&) {})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parseSMIAllOutput(7, c.text);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(dump(*got), dump(c.want));
  }
  // A text of nothing but white space gives no record at all, unlike a text whose lines match no
  // pattern, which gives one holding just the Id.
  EXPECT_FALSE(parseSMIAllOutput(7, " \n\t\n").has_value());
}

TEST_F(SMIAllTest, ReportGathering) {
  // The binary case passes its length explicitly because the text opens with a zero byte, where a
  // conversion from a plain literal would stop.
  struct Case {
    std::string name;
    std::string output;
    size_t devices;
    // Empty when the parse should succeed, and only then is the device count compared. One device
    // number out of range fails the whole report, even after a good line for device 0.
    std::string error;
  } cases[] = {
      {"empty", "", 0, ""},
      {"only banners", "====\n= A =\n\n", 0, ""},
      {"binary", std::string("\0\xff\xfe\n\x01HCU[", 10), 0, ""},
      {"device number too large",
       "HCU[0]: Card Series: a\nHCU[99999999999999999999]: Card Series: b", 0,
       "parsing \"99999999999999999999\": value out of range"},
      {"tag with spaces before the colon", "HCU[5]   :Card Series: x", 1, ""},
      {"lower-case tag", "hcu[5]: Card Series: x", 0, ""},
      {"the older tag", "DCU[5]\t\t: Card Series: x\nDCU[6] : PCI Bus: 0000:43:00.0", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parseSMIAllReport(c.output);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(got->size(), c.devices);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

// Lines are gathered per device in the order they came, and the first match wins. Device 1 thus
// keeps "one" over "later", and device 0 gets both its fields although a line of device 1 stands
// between them.
TEST_F(SMIAllTest, InterleavedDevicesKeepTheirLineOrder) {
  auto got = parseSMIAllReport(
      "HCU[1]: Card Series: one\nHCU[0]: Card Series: zero\nHCU[1]: Card Series: later\n"
      "HCU[0]: PCI Bus: 0000:01:00.0\n");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->at(1).CardSeries, "one");
  EXPECT_EQ(got->at(0).CardSeries, "zero");
  EXPECT_EQ(got->at(0).PCIBus, "0000:01:00.0");
}

TEST_F(SMIAllTest, RegMatchGroups) {
  // The index list sets both the choice and the order of the texts: {0, 2, 1} gives the whole
  // match, then the digit, then the letter. An index outside 0 to 2 yields nullopt, whereas an
  // empty list yields an empty vector if the pattern matches.
  struct Case {
    std::vector<int> index;
    std::optional<std::vector<std::string>> want;
  } cases[] = {
      {{0, 2, 1}, std::vector<std::string>{"a=1", "1", "a"}},
      {{3}, std::nullopt},
      {{-1}, std::nullopt},
      {{}, std::vector<std::string>{}},
  };
  // This pattern has no leading "^", so regMatch searches the whole text. It finds "a=1" at offset
  // 2, where an attempt at line starts alone would miss it.
  RE2 re("(\\w)=(\\d)");
  for (const Case& c : cases) {
    EXPECT_EQ(regMatch(re, "x a=1 b=2", c.index), c.want);
  }
  EXPECT_EQ(regMatch(re, "none", {0}), std::nullopt);
}

// The search of the full report's patterns tries only line starts; a search of the whole text
// is the oracle, over every pattern and texts where the two could part: a match running over a
// line end, a later line after a near miss, an empty last line, bytes that are not UTF-8.
TEST_F(SMIAllTest, LineStartSearchFindsWhatAWholeTextSearchFinds) {
  const Patterns& p = **GetPatterns();
  // The list is kept by hand: a pattern is compared only once it stands here. For one that does
  // not qualify for the line-start search, both sides run the same unanchored search.
  const Pattern* patterns[] = {
      &p.ReEmptyLine,    &p.ReUselessLine,   &p.ReInfoHeader,     &p.ReVersion,
      &p.ReDriVersion,   &p.ReDriId,         &p.ReVBIOSVersion,   &p.ReTempEdge,
      &p.ReTempJunction, &p.ReTempMem,       &p.ReTempCore,       &p.ReFClk,
      &p.ReMClk,         &p.ReSClk,          &p.ReSOCClk,         &p.RePCIClk,
      &p.RePreLevel,     &p.ReMaxPwr,        &p.ReAvgPwr,         &p.ReHCUUsage,
      &p.ReHCUMemUsage,  &p.ReHCUMemVendor,  &p.RePCIeRelay,      &p.ReSerialNum,
      &p.ReVoltage,      &p.RePCIBus,        &p.ReMECFWVersion,   &p.ReMEC2FWVersion,
      &p.ReRLCFWVersion, &p.ReSDMAFWVersion, &p.ReSDMA2FWVersion, &p.ReSMCFWVersion,
      &p.ReCardSerial,   &p.ReCardVendor,    &p.ReLowPower,       &p.ReEccOn,
      &p.ReVramTotal,    &p.ReVramUsed,
  };
  // In the fourth text the first newline is at offset 34, so a pattern that refuses the first line
  // is tried again at 35. In "\n\n" the attempts begin at 0, 1 and 2, the last being the very end
  // of the text.
  const std::string texts[] = {
      "Device ID: 0x6100\nTemperature (Sensor edge) (C): 46.2\nfclk clock level: 1 (1600Mhz)\n"
      "pcie clock level 1 (16.0GT/s, x16 619Mhz)\nPerformance Level: low\n"
      "Max Graphics Package Power (W): 300.0\nHCU use (%): 28\nHCU Memory Vendor: simram\n"
      "Voltage (mV): 806\nPCI Bus: 0000:03:00.0\nSDMA2 Firmware Version: 8\n"
      "Card Series: HX64_SIM accelerator\nCard Vendor: Simulated Devices Ltd.",
      "Card Series:\nK100",
      "Temperature\n(Sensor edge)\n(C):\n\n12",
      "Max Graphics Package Power (W) 300\nMax Graphics Package Power (W): 250\n",
      "HCU use (%): 1\nHCU use (%): 2",
      "  Card Series: indented\nxCard Vendor: no\nPCI Bus: 0000:01:00.0 tail",
      "pcie clock level 1 (8.0GT/s, x8 100Mhz)\r\nSerial Number: AB12\r",
      "Card Vendor: caf\xe9\n\xff\xfe\nDriver version: 6.1 (x)\n",
      "version 1.6.0 (sim)",
      "Mode: Low Power\nvram total memory (B): 5 used memory (B): 3, ecc on",
      "",
      "\n\n",
      "====\n= A =\nHCU[3] : Card Series: tagged\n",
  };
  for (const Pattern* re : patterns) {
    const int groups = re->NumberOfCapturingGroups();
    // Asks for the whole match and every group, {0, 1, 2} for a pattern with two groups, so a
    // difference in any group shows and not just one in where the match lies.
    std::vector<int> all(static_cast<size_t>(groups) + 1);
    for (int i = 0; i <= groups; ++i) all[static_cast<size_t>(i)] = i;
    for (const std::string& text : texts) {
      SCOPED_TRACE(re->pattern() + " over \"" + text + "\"");
      std::vector<re2::StringPiece> match(all.size());
      // Stays nullopt when the plain search finds nothing, so both searches must also agree that
      // there is no match.
      std::optional<std::vector<std::string>> want;
      if (re->Match(text, 0, text.size(), RE2::UNANCHORED, match.data(), groups + 1)) {
        want.emplace();
        // A group that took no part in the match becomes an empty string here, as it does in
        // regMatch, so the two results stay comparable.
        for (const auto& m : match) want->emplace_back(std::string_view(m));
      }
      EXPECT_EQ(regMatch(*re, text, all), want);
    }
  }
}

}  // namespace
}  // namespace kestu::gpu
