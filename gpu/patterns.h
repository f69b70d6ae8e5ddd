#pragma once

// The compiled patterns of the tool's outputs, for the parsers of this folder only.

#include <re2/re2.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/hysmi.h"

namespace kestu::gpu {

// One compiled pattern. The outputs are bytes, not necessarily UTF-8: matching them as Latin-1
// lets "." take any byte, so a stray invalid byte costs no match. Every text kept is sanitized
// afterwards. `ok` turns false when the pattern does not compile.
class Pattern : public RE2 {
 public:
  Pattern(const char* pattern, bool& ok);
};

// Every pattern, compiled once by Init() and only read afterwards.
class Patterns {
 public:
  Patterns() = default;
  Patterns(const Patterns&) = delete;
  Patterns& operator=(const Patterns&) = delete;
  // True when every pattern compiled.
  bool ok() const { return ok_; }

 private:
  bool ok_ = true;  // first, so that every pattern below can report to it

 public:
  // Lines of every output.
  const Pattern ReEmptyLine{R"(^\s*$)", ok_};
  const Pattern ReUselessLine{R"(^=[ =a-zA-Z0-9]*=$)", ok_};
  // Older releases name the devices "DCU" where current ones say "HCU".
  const Pattern ReInfoHeader{R"(^[HD]CU\[(\d+)]\s*:\s*(.*)$)", ok_};
  // --version and --showdriverversion.
  const Pattern ReVersion{R"((?i)^version\s*([0-9a-zA-Z.]*)\s*\(.*\)$)", ok_};
  const Pattern ReDriVersion{R"((?mi)^driver\s*version\s*:\s*(.*)$)", ok_};
  // -a, one per field of SMIAllOutput.
  const Pattern ReDriId{R"((?mi)^Device\s*ID\s*:\s*([x0-9]*)$)", ok_};
  const Pattern ReVBIOSVersion{R"((?mi)^VBIOS\s*version\s*:\s*([0-9a-zA-Z.]*)$)", ok_};
  const Pattern ReTempEdge{R"((?mi)^Temperature\s*\(Sensor\s*edge\)\s*\(C\)\s*:\s*([0-9.]*)$)",
                           ok_};
  const Pattern ReTempJunction{
      R"((?mi)^Temperature\s*\(Sensor\s*junction\)\s*\(C\)\s*:\s*([0-9.]*)$)", ok_};
  const Pattern ReTempMem{R"((?mi)^Temperature\s*\(Sensor\s*mem\)\s*\(C\)\s*:\s*([0-9.]*)$)", ok_};
  const Pattern ReTempCore{R"((?mi)^Temperature\s*\(Sensor\s*core\)\s*\(C\)\s*:\s*([0-9.]*)$)",
                           ok_};
  const Pattern ReFClk{R"((?mi)^fclk\s*clock\s*level\s*:\s*([0-9]*)\s*\(([0-9a-zA-Z]*)\)$)", ok_};
  const Pattern ReMClk{R"((?mi)^mclk\s*clock\s*level\s*:\s*([0-9]*)\s*\(([0-9a-zA-Z]*)\)$)", ok_};
  const Pattern ReSClk{R"((?mi)^sclk\s*clock\s*level\s*:\s*([0-9]*)\s*\(([0-9a-zA-Z]*)\)$)", ok_};
  const Pattern ReSOCClk{R"((?mi)^socclk\s*clock\s*level\s*:\s*([0-9]*)\s*\(([0-9a-zA-Z]*)\)$)",
                         ok_};
  const Pattern RePCIClk{
      R"((?mi)^pcie\s*clock\s*level\s*([0-9]*)\s*\(([0-9.a-zA-Z/]*)\s*,\s*([x0-9]*)\s([0-9a-zA-Z]*)\)$)",
      ok_};
  const Pattern RePreLevel{R"((?mi)^Performance\s*Level\s*:\s*([0-9a-zA-Z]*)$)", ok_};
  const Pattern ReMaxPwr{R"((?mi)^Max\s*Graphics\s*Package\s*Power\s*\((.*)\)\s*:\s*([0-9.]*)$)",
                         ok_};
  const Pattern ReAvgPwr{
      R"((?mi)^Average\s*Graphics\s*Package\s*Power\s*\((.*)\)\s*:\s*([0-9.]*)$)", ok_};
  const Pattern ReHCUUsage{R"((?mi)^[HD]CU\s*use\s*\(.*\)\s*:\s*([0-9.]*)$)", ok_};
  const Pattern ReHCUMemUsage{R"((?mi)^[HD]CU\s*memory\s*use\s*\(.*\)\s*:\s*([0-9.]*)$)", ok_};
  const Pattern ReHCUMemVendor{R"((?mi)^[HD]CU\s*Memory\s*Vendor\s*:\s*(.*)$)", ok_};
  const Pattern RePCIeRelay{R"((?mi)^PCIe\s*Replay\s*Count\s*:\s*([0-9]*)$)", ok_};
  const Pattern ReSerialNum{R"((?mi)^Serial\s*Number\s*:\s*([0-9a-zA-Z]*)$)", ok_};
  const Pattern ReVoltage{R"((?mi)^Voltage\s*\((.*)\)\s*:\s*([0-9.]*)$)", ok_};
  const Pattern RePCIBus{R"((?mi)^PCI\s*Bus\s*:\s*([0-9a-zA-Z.:]*).*$)", ok_};
  const Pattern ReMECFWVersion{R"((?mi)^MEC\s*Firmware\s*Version\s*:\s*([0-9.]*)$)", ok_};
  const Pattern ReMEC2FWVersion{R"((?mi)^MEC2\s*Firmware\s*Version\s*:\s*([0-9.]*)$)", ok_};
  const Pattern ReRLCFWVersion{R"((?mi)^RLC\s*Firmware\s*Version\s*:\s*([0-9.]*)$)", ok_};
  const Pattern ReSDMAFWVersion{R"((?mi)^SDMA\s*Firmware\s*Version\s*:\s*([0-9.]*)$)", ok_};
  const Pattern ReSDMA2FWVersion{R"((?mi)^SDMA2\s*Firmware\s*Version\s*:\s*([0-9.]*)$)", ok_};
  const Pattern ReSMCFWVersion{R"((?mi)^SMC\s*Firmware\s*Version\s*:\s*([0-9.]*)$)", ok_};
  const Pattern ReCardSerial{R"((?mi)^Card\s*Series\s*:\s*(.*)$)", ok_};
  const Pattern ReCardVendor{R"((?mi)^Card\s*Vendor\s*:\s*(.*)$)", ok_};
  // The status table.
  const Pattern ReLowPower{R"((?i)Low\s*Power)", ok_};
  const Pattern ReNotSupported{R"((?i)not\s+supported)", ok_};
  // --showpids: the heading of a listing, and the line of a listing without processes.
  const Pattern ReKfdHeading{R"((?i)PIDs\s+for\s+KFD\s+processes\s*:?)", ok_};
  const Pattern ReNoKfdPids{R"((?i)No\s+KFD\s+PIDs\s+currently\s+running\s*!?)", ok_};
  // --showecc and --showmeminfo vram.
  const Pattern ReEccOn{R"((?i)ecc\s*on)", ok_};
  const Pattern ReVramTotal{R"((?i)total\s*memory\s*\((.*)\)\s*:\s*([0-9]*))", ok_};
  const Pattern ReVramUsed{R"((?i)used\s*memory\s*\((.*)\)\s*:\s*([0-9]*))", ok_};
};

// The patterns Init() compiled; before Init() (or had one not compiled) an error saying so.
Result<const Patterns*> GetPatterns();

// The texts of groups `index` of the first match of `reg` in `s`, or nothing.
std::optional<std::vector<std::string>> regMatch(const re2::RE2& reg, std::string_view s,
                                                 const std::vector<int>& index);

}  // namespace kestu::gpu
