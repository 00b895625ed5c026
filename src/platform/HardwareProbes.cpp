/*
 * Answers questions about the machine: the processor through CPUID and its counter, disks and
 * network adapters through small text files below a root folder. The file helpers turn a failed
 * read into false, an empty list or the caller's fallback, and the probes build on that to give
 * empty text instead of an error. The disk and network probes take the root as an argument, which
 * hardwareRoot can supply, and walk entry names in sorted order, because directory order is
 * unspecified.
 */
#include "platform/HardwareProbes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define VELQUIST_HAS_CPUID 1
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace desktop {

namespace fs = std::filesystem;

namespace {

// sysfs values are short; a fake root cannot make a probe read much.
constexpr std::streamsize kMaxValueBytes = 4096;
// Interface flag of a loopback device (IFF_LOOPBACK).
constexpr unsigned long kLoopbackFlag = 0x8;

// The first line of a small file, without its line end; false when it cannot be read.
bool readLine(const fs::path& path, std::string* out) {
  // An empty file succeeds with empty text. On failure *out stays as it was, which
  // getDiskSerialNumber relies on when it tries one file after another.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string text(static_cast<size_t>(kMaxValueBytes), '\0');
  in.read(text.data(), kMaxValueBytes);
  text.resize(static_cast<size_t>(in.gcount()));
  const size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  *out = std::move(text);
  return true;
}

bool pathExists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

std::vector<std::string> entryNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code forms report instead of throwing: a missing folder gives an empty list, and an
  // error midway ends the walk with the names read so far.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool isVirtualDisk(const std::string& name) {
  for (const char* prefix : {"loop", "ram", "zram", "dm-", "md", "sr"})
    if (startsWith(name, prefix)) return true;
  return false;
}

// udev's record of a block device: lines "E:KEY=VALUE" in root/run/udev/data/b<major>:<minor>.
std::string udevProperty(const std::string& root, const std::string& device, const char* key) {
  std::ifstream in(fs::path(root) / "run/udev/data" / ("b" + device));
  const std::string prefix = std::string("E:") + key + "=";
  std::string line;
  for (int lines = 0; lines < 1000 && std::getline(in, line); ++lines)
    if (startsWith(line, prefix.c_str())) return line.substr(prefix.size());
  return "";
}

// "aa:bb:cc" -> its bytes; stops at the first piece that is not two hexadecimal digits.
std::vector<uint8_t> parseHardwareAddress(const std::string& text) {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
  // Each round takes two digits, then steps over a colon. "aa:bb:c" gives aa and bb: at position 6
  // only one character is left, so the loop ends.
  while (pos + 2 <= text.size() && std::isxdigit(static_cast<unsigned char>(text[pos])) &&
         std::isxdigit(static_cast<unsigned char>(text[pos + 1]))) {
    bytes.push_back(static_cast<uint8_t>(std::strtoul(text.substr(pos, 2).c_str(), nullptr, 16)));
    pos += 2;
    if (pos < text.size() && text[pos] != ':') break;
    ++pos;
  }
  return bytes;
}

long readNumber(const fs::path& path, int base, long fallback) {
  std::string text;
  if (!readLine(path, &text) || text.empty()) return fallback;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, base);
  // No digits or an out-of-range number gives the fallback; text after the number is ignored. Base
  // 16 also accepts a leading 0x, as in "0x1003".
  return (end == text.c_str() || errno == ERANGE) ? fallback : value;
}

}  // namespace

std::string windowsVersionName(int major, int minor) {
  static const struct {
    int major, minor;
    const char* name;
  } kNames[] = {
      {5, 0, "Windows 2000"}, {5, 1, "Windows XP"}, {5, 2, "windows vista"},
      {6, 0, "Windows 2003"}, {6, 1, "windows 7"},  {6, 2, "windows 10"},
  };
  for (const auto& entry : kNames)
    if (entry.major == major && entry.minor == minor) return entry.name;
  return "";
}

OsVersion getOsVersion() {
  OsVersion version;
  version.name = windowsVersionName(version.major, version.minor);
  return version;
}

std::string getCpuVendor() {
#ifdef VELQUIST_HAS_CPUID
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(0, &a, &b, &c, &d)) return "";
  char vendor[25] = {};
  // Leaf 0 spreads the text over EBX, EDX and ECX, in that order. The zero-filled buffer ends the
  // text after its 12 bytes.
  std::memcpy(vendor, &b, 4);
  std::memcpy(vendor + 4, &d, 4);
  std::memcpy(vendor + 8, &c, 4);
  return vendor;
#else
  return "";
#endif
}

std::string getCpuBrand() {
#ifdef VELQUIST_HAS_CPUID
  // All three brand leaves must exist. Their 3 x 16 bytes fill 48 of the 49, and the last stays
  // zero to end the text.
  if (__get_cpuid_max(0x80000000, nullptr) < 0x80000004) return "";
  char brand[49] = {};
  for (unsigned leaf = 0; leaf < 3; ++leaf) {
    unsigned regs[4] = {};
    __get_cpuid(0x80000002 + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
    std::memcpy(brand + 16 * leaf, regs, 16);
  }
  return brand;
#else
  return "";
#endif
}

int getCpuFrequencyMHz() {
#ifdef VELQUIST_HAS_CPUID
  const uint32_t start = static_cast<uint32_t>(__rdtsc());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Only the low 32 bits are kept; unsigned subtraction still gives the right difference if they
  // wrap once between the reads. A difference of 150,000,000 cycles gives 150,000,000 / 50,000 =
  // 3000 MHz.
  const uint32_t stop = static_cast<uint32_t>(__rdtsc());
  // Cycles per microsecond over the 50 ms pause.
  return static_cast<int32_t>(stop - start) / 50000;
#else
  return 0;
#endif
}

std::string hardwareRoot() {
  const char* root = std::getenv("VELQUIST_HARDWARE_ROOT");
  return root && *root ? root : "/";
}

std::string getDiskSerialNumber(const std::string& root) {
  const fs::path block = fs::path(root) / "sys/block";
  for (const std::string& name : entryNames(block)) {
    if (isVirtualDisk(name) || !pathExists(block / name / "device")) continue;
    std::string serial;
    // The order is the preference: device/serial, then serial, then udev's record found by the
    // number in dev, such as "8:0". A serial file that can be read ends the search even when it is
    // empty.
    if (!readLine(block / name / "device/serial", &serial) &&
        !readLine(block / name / "serial", &serial)) {
      // The number becomes part of a file name, so one holding a slash is not used.
      std::string device;
      if (readLine(block / name / "dev", &device) && !device.empty() &&
          device.find('/') == std::string::npos)
        serial = udevProperty(root, device, "ID_SERIAL_SHORT");
    }
    serial.erase(std::remove(serial.begin(), serial.end(), ' '), serial.end());
    // The first device-backed disk decides, even with an empty serial; later disks are not tried.
    return serial;
  }
  return "";
}

NetworkAdapterInfo getNetworkAdapterInfo(const std::string& root) {
  const fs::path net = fs::path(root) / "sys/class/net";
  std::string backed, other;
  long backedIndex = LONG_MAX, otherIndex = LONG_MAX;
  for (const std::string& name : entryNames(net)) {
    const fs::path interface = net / name;
    // LONG_MAX - 1 ranks an adapter without a readable index behind the numbered ones, yet below
    // the LONG_MAX start value, so it can still be chosen when there is no other.
    const long index = readNumber(interface / "ifindex", 10, LONG_MAX - 1);
    if (pathExists(interface / "device")) {
      if (index < backedIndex) backedIndex = index, backed = name;
    } else if (!(static_cast<unsigned long>(readNumber(interface / "flags", 16, 0)) &
                 kLoopbackFlag)) {
      if (index < otherIndex) otherIndex = index, other = name;
    }
  }
  NetworkAdapterInfo info;
  info.name = backed.empty() ? other : backed;
  if (info.name.empty()) return info;
  const fs::path interface = net / info.name;
  std::error_code error;
  const fs::path driver = fs::read_symlink(interface / "device/driver", error);
  if (!error) info.description = driver.filename().string();
  std::string address;
  if (readLine(interface / "address", &address)) {
    std::vector<uint8_t> bytes = parseHardwareAddress(address);
    const long length = readNumber(interface / "addr_len", 10, static_cast<long>(bytes.size()));
    // addr_len can only shorten the address; a larger or negative length leaves the parsed bytes
    // as they are.
    if (length >= 0 && static_cast<size_t>(length) < bytes.size()) bytes.resize(length);
    info.address = formatHardwareAddress(bytes);
  }
  return info;
}

std::string formatHardwareAddress(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t byte : bytes) {
    char piece[4];
    std::snprintf(piece, sizeof piece, "%02X-", byte);
    text += piece;
  }
  if (text.size() > 17) text.resize(17);
  return text;
}

}  // namespace desktop
