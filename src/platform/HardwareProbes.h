#pragma once

// What the machine says about itself, read from Linux's own sources: the processor through
// CPUID and its time-stamp counter, disks and network adapters through sysfs (and udev's
// database). Every probe that finds nothing gives an empty text or zero, never an error.
//
// The sysfs probes read below a root folder that stands for "/": the real one, or the folder
// named by VELQUIST_HARDWARE_ROOT (a fake machine for tests).

#include <cstdint>
#include <string>
#include <vector>

namespace desktop {

// The Windows version the machine reports, as a classic version query gives it. Linux has no
// such version: the name is "" and the numbers are 0.
struct OsVersion {
  std::string name;
  int major = 0;
  int minor = 0;
  int build = 0;
  int platformId = 0;
};
OsVersion getOsVersion();
// The name of a Windows major.minor version ("" for versions without one).
std::string windowsVersionName(int major, int minor);

// The processor's vendor (CPUID leaf 0) and brand text (leaves 0x80000002-4); "" where the
// processor has no CPUID.
std::string getCpuVendor();
std::string getCpuBrand();
// The time-stamp counter's rate over a 50 ms pause, in MHz; 0 without a time-stamp counter.
int getCpuFrequencyMHz();

// "/" or VELQUIST_HARDWARE_ROOT.
std::string hardwareRoot();

// The serial number of the first whole disk (by name) under root/sys/block that is backed by a
// device (loop, ram, zram, dm, md and sr disks are passed over), from its device/serial or
// serial file or udev's ID_SERIAL_SHORT, with every blank removed; "" when there is none.
std::string getDiskSerialNumber(const std::string& root);

// The first network adapter: by interface index, the first one backed by a device, else the
// first that is not a loopback. `description` is its driver's name ("" when unknown),
// `address` its hardware address written by formatHardwareAddress. All "" without an adapter.
struct NetworkAdapterInfo {
  std::string name;
  std::string description;
  std::string address;
};
NetworkAdapterInfo getNetworkAdapterInfo(const std::string& root);

// Each byte as two upper-case hexadecimal digits and "-", the text cut after 17 characters (six
// bytes give XX-XX-XX-XX-XX-XX; fewer keep their last dash).
std::string formatHardwareAddress(const std::vector<uint8_t>& bytes);

}  // namespace desktop
