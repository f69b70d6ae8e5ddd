#pragma once

// The compiled patterns of the tool's outputs. Written once by Init(), only read afterwards;
// null before Init().

#include <re2/re2.h>

namespace kestu::gpu {

// Lines of every output.
extern const RE2* ReEmptyLine;
extern const RE2* ReUselessLine;
extern const RE2* ReInfoHeader;
// --version and --showdriverversion.
extern const RE2* ReVersion;
extern const RE2* ReDriVersion;
// -a, one per field of SMIAllOutput.
extern const RE2* ReDriId;
extern const RE2* ReVBIOSVersion;
extern const RE2* ReTempEdge;
extern const RE2* ReTempJunction;
extern const RE2* ReTempMem;
extern const RE2* ReTempCore;
extern const RE2* ReFClk;
extern const RE2* ReMClk;
extern const RE2* ReSClk;
extern const RE2* ReSOCClk;
extern const RE2* RePCIClk;
extern const RE2* RePreLevel;
extern const RE2* ReMaxPwr;
extern const RE2* ReAvgPwr;
extern const RE2* ReHCUUsage;
extern const RE2* ReHCUMemUsage;
extern const RE2* ReHCUMemVendor;
extern const RE2* RePCIeRelay;
extern const RE2* ReSerialNum;
extern const RE2* ReVoltage;
extern const RE2* RePCIBus;
extern const RE2* ReMECFWVersion;
extern const RE2* ReMEC2FWVersion;
extern const RE2* ReRLCFWVersion;
extern const RE2* ReSDMAFWVersion;
extern const RE2* ReSDMA2FWVersion;
extern const RE2* ReSMCFWVersion;
extern const RE2* ReCardSerial;
extern const RE2* ReCardVendor;
// The status table.
extern const RE2* ReLowPower;
// --showecc and --showmeminfo vram.
extern const RE2* ReEccOn;
extern const RE2* ReVramTotal;
extern const RE2* ReVramUsed;

// True once Init() has compiled every pattern.
bool patternsReady();

}  // namespace kestu::gpu
