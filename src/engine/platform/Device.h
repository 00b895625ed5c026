#pragma once

#include <string>
#include <vector>

namespace gale {

// What the game may ask of the machine it runs on. A desktop has no accelerometer and cannot
// vibrate: those settings are only recorded.
class Device {
 public:
  // The numbering crosses to script.
  enum class NetworkType : int {
    NONE = 0,
    LAN = 1,   // wired or wireless local network
    WWAN = 2,  // mobile data
  };

  // Dots per inch of the primary monitor, from its size in pixels and in millimetres; 96 when
  // the monitor reports no size or there is no window system.
  static int getDPI();
  // The charge of the machine's batteries from sysfs (0 to 1); 1 when it has none.
  static float getBatteryLevel();
  // From the network interfaces: see networkTypeOf.
  static NetworkType getNetworkType();

  static void setAccelerometerEnabled(bool enabled);
  static bool isAccelerometerEnabled();
  // Seconds between accelerometer events; values that are not finite and positive are refused.
  static void setAccelerometerInterval(float interval);
  static float getAccelerometerInterval();

  // Keeps the X screen saver (and display power saving) from starting while the game runs; off
  // lets it start again. Without a game window the wish is only recorded.
  static void setKeepScreenOn(bool keepScreenOn);
  static bool isKeepScreenOn();

  // Records the wish to vibrate for `duration` seconds (negative and non-finite: 0).
  static void vibrate(float duration);
  static float getLastVibrationDuration();

  // ---- The probes behind the answers, on explicit inputs (tests give them fixtures) --------

  // The mean charge of the batteries under `powerSupplyDir` (a folder like
  // /sys/class/power_supply): every sub-folder whose "type" reads "Battery" counts with its
  // "capacity" (percent), else energy_now / energy_full, else charge_now / charge_full. 1 when
  // no battery gives a reading.
  static float batteryLevelOf(const std::string& powerSupplyDir);

  struct Interface {
    std::string name;
    bool up = false;  // up and running
    bool loopback = false;
    bool hasAddress = false;  // an IPv4 address, or an IPv6 one that is not link-local
  };
  // LAN when a connected interface (up, not loopback, with an address) is not a mobile one;
  // else WWAN when a connected mobile interface exists (sysfs under `netClassDir` says
  // DEVTYPE=wwan, or the interface is point-to-point, type 512); else NONE.
  static NetworkType networkTypeOf(const std::vector<Interface>& interfaces,
                                   const std::string& netClassDir);
  // The machine's interfaces (getifaddrs).
  static std::vector<Interface> listInterfaces();
};

}  // namespace gale
