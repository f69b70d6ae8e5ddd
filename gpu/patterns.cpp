#include "gpu/patterns.h"

#include <map>
#include <mutex>
#include <string>

#include "gpu/hysmi.h"

namespace kestu::gpu {

const RE2* ReEmptyLine = nullptr;
const RE2* ReUselessLine = nullptr;
const RE2* ReInfoHeader = nullptr;
const RE2* ReVersion = nullptr;
const RE2* ReDriVersion = nullptr;
const RE2* ReDriId = nullptr;
const RE2* ReVBIOSVersion = nullptr;
const RE2* ReTempEdge = nullptr;
const RE2* ReTempJunction = nullptr;
const RE2* ReTempMem = nullptr;
const RE2* ReTempCore = nullptr;
const RE2* ReFClk = nullptr;
const RE2* ReMClk = nullptr;
const RE2* ReSClk = nullptr;
const RE2* ReSOCClk = nullptr;
const RE2* RePCIClk = nullptr;
const RE2* RePreLevel = nullptr;
const RE2* ReMaxPwr = nullptr;
const RE2* ReAvgPwr = nullptr;
const RE2* ReHCUUsage = nullptr;
const RE2* ReHCUMemUsage = nullptr;
const RE2* ReHCUMemVendor = nullptr;
const RE2* RePCIeRelay = nullptr;
const RE2* ReSerialNum = nullptr;
const RE2* ReVoltage = nullptr;
const RE2* RePCIBus = nullptr;
const RE2* ReMECFWVersion = nullptr;
const RE2* ReMEC2FWVersion = nullptr;
const RE2* ReRLCFWVersion = nullptr;
const RE2* ReSDMAFWVersion = nullptr;
const RE2* ReSDMA2FWVersion = nullptr;
const RE2* ReSMCFWVersion = nullptr;
const RE2* ReCardSerial = nullptr;
const RE2* ReCardVendor = nullptr;
const RE2* ReLowPower = nullptr;
const RE2* ReEccOn = nullptr;
const RE2* ReVramTotal = nullptr;
const RE2* ReVramUsed = nullptr;

namespace {

bool allCompiled = false;
std::map<std::string, std::string> headerMap;

// The outputs are bytes, not necessarily UTF-8: matching them as Latin-1 lets "." take any byte,
// so a stray invalid byte costs no match. Every text kept is sanitized afterwards.
const RE2* compile(const char* pattern, bool& ok) {
  RE2::Options options(RE2::Quiet);
  options.set_encoding(RE2::Options::EncodingLatin1);
  auto* re = new RE2(pattern, options);  // lives for the whole run
  ok = ok && re->ok();
  return re;
}

void compileAll() {
  bool ok = true;
  ReEmptyLine = compile(R"(^\s*$)", ok);
  ReUselessLine = compile(R"(^=[ =a-zA-Z0-9]*=$)", ok);
  ReInfoHeader = compile(R"(^HCU\[(\d+)]\s*:\s*(.*)$)", ok);
  ReVersion = compile(R"((?i)^version\s*([0-9a-zA-Z.]*)\s*\(.*\)$)", ok);
  ReDriVersion = compile(R"((?mi)^driver\s*version\s*:\s*(.*)$)", ok);
  ReDriId = compile(R"((?mi)^Device\s*ID\s*:\s*([x0-9]*)$)", ok);
  ReVBIOSVersion = compile(R"((?mi)^VBIOS\s*version\s*:\s*([0-9a-zA-Z.]*)$)", ok);
  ReTempEdge = compile(R"((?mi)^Temperature\s*\(Sensor\s*edge\)\s*\(C\)\s*:\s*([0-9.]*)$)", ok);
  ReTempJunction =
      compile(R"((?mi)^Temperature\s*\(Sensor\s*junction\)\s*\(C\)\s*:\s*([0-9.]*)$)", ok);
  ReTempMem = compile(R"((?mi)^Temperature\s*\(Sensor\s*mem\)\s*\(C\)\s*:\s*([0-9.]*)$)", ok);
  ReTempCore = compile(R"((?mi)^Temperature\s*\(Sensor\s*core\)\s*\(C\)\s*:\s*([0-9.]*)$)", ok);
  ReFClk = compile(R"((?mi)^fclk\s*clock\s*level\s*:\s*([0-9]*)\s*\(([0-9a-zA-Z]*)\)$)", ok);
  ReMClk = compile(R"((?mi)^mclk\s*clock\s*level\s*:\s*([0-9]*)\s*\(([0-9a-zA-Z]*)\)$)", ok);
  ReSClk = compile(R"((?mi)^sclk\s*clock\s*level\s*:\s*([0-9]*)\s*\(([0-9a-zA-Z]*)\)$)", ok);
  ReSOCClk = compile(R"((?mi)^socclk\s*clock\s*level\s*:\s*([0-9]*)\s*\(([0-9a-zA-Z]*)\)$)", ok);
  RePCIClk = compile(
      R"((?mi)^pcie\s*clock\s*level\s*([0-9]*)\s*\(([0-9.a-zA-Z/]*)\s*,\s*([x0-9]*)\s([0-9a-zA-Z]*)\)$)",
      ok);
  RePreLevel = compile(R"((?mi)^Performance\s*Level\s*:\s*([0-9a-zA-Z]*)$)", ok);
  ReMaxPwr = compile(R"((?mi)^Max\s*Graphics\s*Package\s*Power\s*\((.*)\)\s*:\s*([0-9.]*)$)", ok);
  ReAvgPwr =
      compile(R"((?mi)^Average\s*Graphics\s*Package\s*Power\s*\((.*)\)\s*:\s*([0-9.]*)$)", ok);
  ReHCUUsage = compile(R"((?mi)^HCU\s*use\s*\(.*\)\s*:\s*([0-9.]*)$)", ok);
  ReHCUMemUsage = compile(R"((?mi)^HCU\s*memory\s*use\s*\(.*\)\s*:\s*([0-9.]*)$)", ok);
  ReHCUMemVendor = compile(R"((?mi)^HCU\s*Memory\s*Vendor\s*:\s*(.*)$)", ok);
  RePCIeRelay = compile(R"((?mi)^PCIe\s*Replay\s*Count\s*:\s*([0-9]*)$)", ok);
  ReSerialNum = compile(R"((?mi)^Serial\s*Number\s*:\s*([0-9a-zA-Z]*)$)", ok);
  ReVoltage = compile(R"((?mi)^Voltage\s*\((.*)\)\s*:\s*([0-9.]*)$)", ok);
  RePCIBus = compile(R"((?mi)^PCI\s*Bus\s*:\s*([0-9a-zA-Z.:]*).*$)", ok);
  ReMECFWVersion = compile(R"((?mi)^MEC\s*Firmware\s*Version\s*:\s*([0-9.]*)$)", ok);
  ReMEC2FWVersion = compile(R"((?mi)^MEC2\s*Firmware\s*Version\s*:\s*([0-9.]*)$)", ok);
  ReRLCFWVersion = compile(R"((?mi)^RLC\s*Firmware\s*Version\s*:\s*([0-9.]*)$)", ok);
  ReSDMAFWVersion = compile(R"((?mi)^SDMA\s*Firmware\s*Version\s*:\s*([0-9.]*)$)", ok);
  ReSDMA2FWVersion = compile(R"((?mi)^SDMA2\s*Firmware\s*Version\s*:\s*([0-9.]*)$)", ok);
  ReSMCFWVersion = compile(R"((?mi)^SMC\s*Firmware\s*Version\s*:\s*([0-9.]*)$)", ok);
  ReCardSerial = compile(R"((?mi)^Card\s*Series\s*:\s*(.*)$)", ok);
  ReCardVendor = compile(R"((?mi)^Card\s*Vendor\s*:\s*(.*)$)", ok);
  ReLowPower = compile(R"((?i)Low\s*Power)", ok);
  ReEccOn = compile(R"((?i)ecc\s*on)", ok);
  ReVramTotal = compile(R"((?i)total\s*memory\s*\((.*)\)\s*:\s*([0-9]*))", ok);
  ReVramUsed = compile(R"((?i)used\s*memory\s*\((.*)\)\s*:\s*([0-9]*))", ok);
  allCompiled = ok;
}

}  // namespace

void Init() {
  static std::once_flag once;
  std::call_once(once, [] {
    compileAll();
    headerMap = {
        {"Id", "HCU"},          {"Temp", "Temp"},
        {"AvgPower", "AvgPwr"}, {"PerformanceLevel", "Perf"},
        {"MemPerc", "VRAM%"},   {"HCUPerc", "HCU%"},
        {"Mode", "Mode"},
    };
  });
}

bool patternsReady() { return allCompiled; }

const std::map<std::string, std::string>& HeaderMap() { return headerMap; }

}  // namespace kestu::gpu
