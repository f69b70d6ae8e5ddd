/*
 * Supplies regular expressions as plain text, together with a helper that turns one into an owned
 * RE2 object or throws. Nothing is compiled until a caller passes a pattern to the helper. Capture
 * groups hold the values to read, in the order they stand in the line. A pattern with the m flag
 * can match one line inside a longer text, while the others tie ^ and $ to the ends of the text
 * they are given.
 */
#pragma once

// The patterns kestu applies to the tool's outputs, compiled quietly for the simulator's tests.

#include <re2/re2.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace simtest {

inline std::unique_ptr<RE2> Compile(std::string_view pattern) {
  // RE2 reports a bad pattern through ok() and does not throw, and Quiet stops it from logging the
  // error, so the check below is what makes a mistake visible.
  auto re = std::make_unique<RE2>(pattern, RE2::Quiet);
  if (!re->ok()) throw std::runtime_error("bad pattern " + std::string(pattern));
  return re;
}

inline const char* const kEmptyLine = R"(^\s*$)";
// Needs an equals sign at both ends: "== End 1 ==" matches, but a line with a colon or a single
// "=" does not.
inline const char* const kUselessLine = R"(^=[ =a-zA-Z0-9]*=$)";
// "HCU[3] : Voltage (mV): 806" gives "3" and "Voltage (mV): 806". Unlike the patterns below, it is
// case-sensitive.
inline const char* const kInfoHeader = R"(^HCU\[(\d+)]\s*:\s*(.*)$)";
inline const char* const kVersion = R"((?i)^version\s*([0-9a-zA-Z.]*)\s*\(.*\)$)";
inline const char* const kDriverVersion = R"((?mi)^driver\s*version\s*:\s*(.*)$)";
inline const char* const kEccOn = R"((?i)ecc\s*on)";
// Group 1 is the unit and group 2 the number, which may be empty because the digits are optional.
inline const char* const kVramTotal = R"((?i)total\s*memory\s*\((.*)\)\s*:\s*([0-9]*))";
inline const char* const kVramUsed = R"((?i)used\s*memory\s*\((.*)\)\s*:\s*([0-9]*))";

// The item patterns of the full report, one per field.
inline const std::vector<std::string>& FullReportFieldPatterns() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid. The PCIe item has four groups: "pcie clock level 1 (16.0GT/s, x16 619Mhz)" gives
  // "1", "16.0GT/s", "x16" and "619Mhz".
  static const std::vector<std::string> patterns = {
      R"((?mi)^Device\s*ID\s*:\s*([x0-9]*)$)",
      R"((?mi)^VBIOS\s*version\s*:\s*([0-9a-zA-Z.]*)$)",
      R"((?mi)^Temperature\s*\(Sensor\s*edge\)\s*\(C\)\s*:\s*([0-9.]*)$)",
      R"((?mi)^Temperature\s*\(Sensor\s*junction\)\s*\(C\)\s*:\s*([0-9.]*)$)",
      R"((?mi)^Temperature\s*\(Sensor\s*mem\)\s*\(C\)\s*:\s*([0-9.]*)$)",
      R"((?mi)^Temperature\s*\(Sensor\s*core\)\s*\(C\)\s*:\s*([0-9.]*)$)",
      R"((?mi)^fclk\s*clock\s*level\s*:\s*([0-9]*)\s*\(([0-9a-zA-Z]*)\)$)",
      R"((?mi)^mclk\s*clock\s*level\s*:\s*([0-9]*)\s*\(([0-9a-zA-Z]*)\)$)",
      R"((?mi)^sclk\s*clock\s*level\s*:\s*([0-9]*)\s*\(([0-9a-zA-Z]*)\)$)",
      R"((?mi)^socclk\s*clock\s*level\s*:\s*([0-9]*)\s*\(([0-9a-zA-Z]*)\)$)",
      R"((?mi)^pcie\s*clock\s*level\s*([0-9]*)\s*\(([0-9.a-zA-Z/]*)\s*,\s*([x0-9]*)\s([0-9a-zA-Z]*)\)$)",
      R"((?mi)^Performance\s*Level\s*:\s*([0-9a-zA-Z]*)$)",
      R"((?mi)^Max\s*Graphics\s*Package\s*Power\s*\((.*)\)\s*:\s*([0-9.]*)$)",
      R"((?mi)^Average\s*Graphics\s*Package\s*Power\s*\((.*)\)\s*:\s*([0-9.]*)$)",
      R"((?mi)^HCU\s*use\s*\(.*\)\s*:\s*([0-9.]*)$)",
      R"((?mi)^HCU\s*memory\s*use\s*\(.*\)\s*:\s*([0-9.]*)$)",
      R"((?mi)^HCU\s*Memory\s*Vendor\s*:\s*(.*)$)",
      R"((?mi)^PCIe\s*Replay\s*Count\s*:\s*([0-9]*)$)",
      R"((?mi)^Serial\s*Number\s*:\s*([0-9a-zA-Z]*)$)",
      R"((?mi)^Voltage\s*\((.*)\)\s*:\s*([0-9.]*)$)",
      R"((?mi)^PCI\s*Bus\s*:\s*([0-9a-zA-Z.:]*).*$)",
      R"((?mi)^MEC\s*Firmware\s*Version\s*:\s*([0-9.]*)$)",
      R"((?mi)^MEC2\s*Firmware\s*Version\s*:\s*([0-9.]*)$)",
      R"((?mi)^RLC\s*Firmware\s*Version\s*:\s*([0-9.]*)$)",
      R"((?mi)^SDMA\s*Firmware\s*Version\s*:\s*([0-9.]*)$)",
      R"((?mi)^SDMA2\s*Firmware\s*Version\s*:\s*([0-9.]*)$)",
      R"((?mi)^SMC\s*Firmware\s*Version\s*:\s*([0-9.]*)$)",
      R"((?mi)^Card\s*Series\s*:\s*(.*)$)",
      R"((?mi)^Card\s*Vendor\s*:\s*(.*)$)",
  };
  return patterns;
}

}  // namespace simtest
