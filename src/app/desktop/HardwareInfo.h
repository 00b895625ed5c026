#pragma once

#include <string>

namespace desktop {

// The script debugger port the fingerprint reports.
constexpr int kDebugPort = 5086;

// What buildHardwareInfoJson reports; each probe's result as found.
struct HardwareFacts {
  std::string osName;
  int majorVersion = 0;
  int minorVersion = 0;
  int buildNumber = 0;
  int platformId = 0;
  std::string cpuVendor;
  std::string cpuBrand;
  int cpuFrequencyMHz = 0;
  std::string diskSerial;
  std::string networkName;
  std::string networkDescription;
  std::string networkAddress;
};

// Runs every probe (the processor clock takes 50 ms) on the machine's own sources.
HardwareFacts probeHardware();

// The machine's fingerprint as the game's servers read it: one JSON object whose keys, order and
// number forms are fixed ("Hash" is the MD5 of the disk serial; "cpu_freq" and "debug_port" are
// numbers in quotes). Every text is JSON-escaped. It identifies the machine: it is handed to the
// game, never logged.
std::string buildHardwareInfoJson(const HardwareFacts& facts);
std::string buildHardwareInfoJson();

}  // namespace desktop
