/*
 * Answers questions about the host machine from three sources: GLFW for the monitor, sysfs text
 * files for batteries and network kinds, and getifaddrs for the interfaces. The public battery and
 * network getters pass the system folders to probes that take explicit inputs, and those probes
 * share small file readers that return false on failure, so a missing file leads to a fallback
 * answer. The remaining settings live in file-level variables. Of these, only the keep-screen-on
 * wish reaches the system, through the X display of the game window.
 */
#include "engine/platform/Device.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/platform/GLViewImpl.h"
#include "engine/platform/SharedLibrary.h"

// Last: Xlib's macros (None, Bool, Status...) must not reach the engine headers.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace gale {

namespace {

namespace fs = std::filesystem;

// The X screen-saver extension's client library, opened when a game first keeps the screen on.
#define VELQUIST_XSS_FUNCTIONS(X) X(XScreenSaverQueryExtension) X(XScreenSaverSuspend)
VELQUIST_DECLARE_LIBRARY_TABLE(ScreenSaverFunctions, VELQUIST_XSS_FUNCTIONS)
VELQUIST_DEFINE_LIBRARY_TABLE(screenSaver, ScreenSaverFunctions, VELQUIST_XSS_FUNCTIONS,
                              VELQUIST_XSS_SONAME, "Device")

constexpr int kDefaultDPI = 96;
constexpr int kPointToPointType = 512;  // ARPHRD_PPP

bool s_accelerometerEnabled = false;
float s_accelerometerInterval = 1.0f / 60;
bool s_keepScreenOn = false;
float s_lastVibration = 0.0f;
// The display whose screen saver this process suspended, so "off" resumes the same one.
void* s_suspendedDisplay = nullptr;

// The game window's view, when there is one with a window system behind it.
GLViewImpl* gameWindow() {
  auto* view = dynamic_cast<GLViewImpl*>(Director::getInstance()->getOpenGLView());
  // The cast gives null both for no view and for a view of another class, so callers have a single
  // null to test.
  return view != nullptr && view->getX11Display() != nullptr ? view : nullptr;
}

bool readText(const fs::path& path, std::string* text) {
  std::ifstream in(path);
  if (!in) return false;
  // Only the first line is read. An empty file still returns true with empty text, which is why
  // readNumber tests for emptiness itself.
  std::getline(in, *text);
  while (!text->empty() && (text->back() == ' ' || text->back() == '\r')) text->pop_back();
  return true;
}

bool readNumber(const fs::path& path, double* number) {
  std::string text;
  if (!readText(path, &text) || text.empty()) return false;
  char* end = nullptr;
  *number = std::strtod(text.c_str(), &end);
  // strtod leaves `end` at the start when it finds no digits, and it accepts "inf" and "nan",
  // which the finite test rejects. Text after the number is tolerated. `*number` may be
  // overwritten even when the answer is false.
  return end != text.c_str() && std::isfinite(*number);
}

// One battery's charge (0 to 1), or false when it gives no reading.
bool batteryCharge(const fs::path& folder, double* charge) {
  double capacity = 0;
  if (readNumber(folder / "capacity", &capacity)) {
    *charge = capacity / 100.0;
    return true;
  }
  // Now and full must come from the same kind, since energy and charge use different units:
  // energy_now 30 with energy_full 40 gives 0.75. Requiring full above 0 prevents a division by
  // zero.
  for (const char* kind : {"energy", "charge"}) {
    double now = 0, full = 0;
    if (readNumber(folder / (std::string(kind) + "_now"), &now) &&
        readNumber(folder / (std::string(kind) + "_full"), &full) && full > 0) {
      *charge = now / full;
      return true;
    }
  }
  return false;
}

bool isMobileInterface(const std::string& name, const std::string& netClassDir) {
  const fs::path folder = fs::path(netClassDir) / name;
  // A missing uevent file just skips the loop, leaving the decision to the type number below.
  std::ifstream uevent(folder / "uevent");
  for (std::string line; std::getline(uevent, line);) {
    if (line == "DEVTYPE=wwan") return true;
  }
  double type = 0;
  return readNumber(folder / "type", &type) && static_cast<int>(type) == kPointToPointType;
}

}  // namespace

int Device::getDPI() {
  // Tested before any GLFW call, so the monitor is queried only once a window with an X display
  // exists.
  if (gameWindow() == nullptr) return kDefaultDPI;
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
  int widthMM = 0, heightMM = 0;
  if (monitor != nullptr) glfwGetMonitorPhysicalSize(monitor, &widthMM, &heightMM);
  if (mode == nullptr || widthMM <= 0 || mode->width <= 0) return kDefaultDPI;
  // 25.4 mm make an inch: 1920 pixels across 527 mm give 92.54, rounded to 93. Only the width
  // counts.
  return static_cast<int>(std::lround(mode->width * 25.4 / widthMM));
}

float Device::batteryLevelOf(const std::string& powerSupplyDir) {
  std::error_code ec;
  std::map<std::string, fs::path> supplies;  // sorted, so the sum is the same every time
  // The error_code overloads turn a missing folder into an empty loop, which ends as a level of 1.
  for (fs::directory_iterator it(powerSupplyDir, ec), end; !ec && it != end; it.increment(ec))
    supplies.emplace(it->path().filename().string(), it->path());
  double total = 0;
  int batteries = 0;
  for (const auto& supply : supplies) {
    std::string type;
    double charge = 0;
    if (!readText(supply.second / "type", &type) || type != "Battery") continue;
    // A battery without a reading is left out of the mean; counting it as 0 would drag the level
    // down.
    if (!batteryCharge(supply.second, &charge)) continue;
    total += std::clamp(charge, 0.0, 1.0);
    ++batteries;
  }
  // Each battery weighs the same whatever its size: charges of 1.0 and 0.5 give 0.75.
  return batteries == 0 ? 1.0f : static_cast<float>(total / batteries);
}

float Device::getBatteryLevel() { return batteryLevelOf("/sys/class/power_supply"); }

Device::NetworkType Device::networkTypeOf(const std::vector<Interface>& interfaces,
                                          const std::string& netClassDir) {
  bool mobile = false;
  for (const Interface& itf : interfaces) {
    if (!itf.up || itf.loopback || !itf.hasAddress) continue;
    // One connected non-mobile interface settles the answer, whereas a mobile one must wait for
    // the rest of the list. With both connected the result is LAN in either order.
    if (!isMobileInterface(itf.name, netClassDir)) return NetworkType::LAN;
    mobile = true;
  }
  return mobile ? NetworkType::WWAN : NetworkType::NONE;
}

std::vector<Device::Interface> Device::listInterfaces() {
  std::vector<Interface> interfaces;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return interfaces;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_name == nullptr) continue;
    // getifaddrs lists an interface once per address, so entries of the same name are merged into
    // one record, and a fact set by one entry is not undone by a later one.
    auto it = std::find_if(interfaces.begin(), interfaces.end(),
                           [entry](const Interface& i) { return i.name == entry->ifa_name; });
    if (it == interfaces.end()) {
      interfaces.push_back(Interface{entry->ifa_name, false, false, false});
      it = interfaces.end() - 1;
    }
    const unsigned flags = entry->ifa_flags;
    it->up = it->up || ((flags & IFF_UP) && (flags & IFF_RUNNING));
    it->loopback = it->loopback || (flags & IFF_LOOPBACK);
    const sockaddr* address = entry->ifa_addr;
    // An entry may carry no address; its flags have already been merged above.
    if (address == nullptr) continue;
    if (address->sa_family == AF_INET) {
      it->hasAddress = true;
    } else if (address->sa_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
      // An interface can give itself a link-local IPv6 address without any network answering, so
      // that alone does not count as connected.
      if (!IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr)) it->hasAddress = true;
    }
  }
  freeifaddrs(list);
  return interfaces;
}

Device::NetworkType Device::getNetworkType() {
  return networkTypeOf(listInterfaces(), "/sys/class/net");
}

void Device::setAccelerometerEnabled(bool enabled) { s_accelerometerEnabled = enabled; }

bool Device::isAccelerometerEnabled() { return s_accelerometerEnabled; }

void Device::setAccelerometerInterval(float interval) {
  // NaN compares false with everything and would pass the second test alone. A refused value
  // leaves the previous interval in force.
  if (!std::isfinite(interval) || interval <= 0.0f) {
    log("Device::setAccelerometerInterval: refused %f", static_cast<double>(interval));
    return;
  }
  s_accelerometerInterval = interval;
}

float Device::getAccelerometerInterval() { return s_accelerometerInterval; }

void Device::setKeepScreenOn(bool keepScreenOn) {
  // Recorded before anything can fail, so isKeepScreenOn reports the wish, not whether the screen
  // saver was really suspended.
  s_keepScreenOn = keepScreenOn;
  GLViewImpl* window = gameWindow();
  void* display = window != nullptr ? window->getX11Display() : nullptr;
  // The X server counts suspensions per client, so a repeated "on" must not add a second one that
  // a single "off" would fail to undo.
  if (keepScreenOn && display != nullptr && s_suspendedDisplay == nullptr) {
    int eventBase = 0, errorBase = 0;
    auto* x = static_cast<Display*>(display);
    const ScreenSaverFunctions* xss = screenSaver();
    // Returning here or below leaves s_suspendedDisplay null, so a later "on" tries again.
    if (xss == nullptr) return;
    if (!xss->XScreenSaverQueryExtension(x, &eventBase, &errorBase)) {
      log("Device::setKeepScreenOn: the X server offers no screen-saver control");
      return;
    }
    xss->XScreenSaverSuspend(x, True);
    // Xlib buffers requests; without the flush this one could sit unsent until some later X call.
    XFlush(x);
    s_suspendedDisplay = display;
  } else if (!keepScreenOn && s_suspendedDisplay != nullptr) {
    // The suspension ends by itself when the display connection closes; only a live one is
    // resumed.
    // Only a display suspended through the library comes here, so it is loaded.
    if (display == s_suspendedDisplay) {
      auto* x = static_cast<Display*>(display);
      screenSaver()->XScreenSaverSuspend(x, False);
      XFlush(x);
    }
    // Forgotten even when the display has changed or gone, so the next "on" can suspend the
    // current one.
    s_suspendedDisplay = nullptr;
  }
}

bool Device::isKeepScreenOn() { return s_keepScreenOn; }

void Device::vibrate(float duration) {
  s_lastVibration = std::isfinite(duration) && duration > 0.0f ? duration : 0.0f;
}

float Device::getLastVibrationDuration() { return s_lastVibration; }

}  // namespace gale
