/*
 * Tests the desktop Device functions. Battery level and network type are worked out from folders
 * laid out like sysfs, so the fixture builds such a folder in the temporary directory and passes
 * its path in place of the system's. The remaining test covers settings that a desktop can only
 * remember, which are static and so outlive the test that sets them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/platform/Device.h"

namespace {

namespace fs = std::filesystem;
using gale::Device;

// A fake sysfs folder, removed afterwards.
class SysfsFixture : public ::testing::Test {
 protected:
  // Each test gets its own folder, so files written by one cannot change another's result. mkdtemp
  // fills in the X characters in place.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velquist-sysfs-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
  }
  void TearDown() override { fs::remove_all(root); }
  // Creates the folders on the way, so a test can write "BAT0/type" without preparing BAT0.
  void put(const std::string& relative, const std::string& content) {
    fs::path path = fs::path(root) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
  }
  std::string root;
};

TEST_F(SysfsFixture, BatteryLevelIsTheMeanOfTheBatteries) {
  EXPECT_EQ(Device::batteryLevelOf(root + "/none"), 1.0f);  // no folder: a desktop
  // A supply counts as a battery only by the content of its type file. Mains power alone leaves
  // the level at 1, as on a machine without batteries.
  put("AC/type", "Mains\n");
  put("AC/online", "1\n");
  EXPECT_EQ(Device::batteryLevelOf(root), 1.0f);  // mains only
  put("BAT0/type", "Battery\n");
  put("BAT0/capacity", "40\n");
  EXPECT_FLOAT_EQ(Device::batteryLevelOf(root), 0.4f);
  put("BAT1/type", "Battery\n");
  put("BAT1/energy_now", "30000\n");
  put("BAT1/energy_full", "40000\n");
  // BAT1 has no capacity file, so its level is energy now over full: 30000 / 40000 = 0.75. The
  // mean weighs each battery alike, whatever its size.
  EXPECT_FLOAT_EQ(Device::batteryLevelOf(root), (0.4f + 0.75f) / 2);
  put("BAT2/type", "Battery\n");
  put("BAT2/charge_now", "5\n");
  put("BAT2/charge_full", "0\n");  // no reading: left out
  put("hid-mouse/type", "Battery\n");
  put("hid-mouse/capacity", "150\n");  // clamped to 1
  // The divisor is 3, not 4: BAT2 has a full charge of 0, which gives no ratio, so it is left out
  // instead of counting as empty.
  EXPECT_FLOAT_EQ(Device::batteryLevelOf(root), (0.4f + 0.75f + 1.0f) / 3);
}

TEST_F(SysfsFixture, NetworkTypeFromTheConnectedInterfaces) {
  put("eth0/type", "1\n");
  put("eth0/uevent", "INTERFACE=eth0\n");
  // This interface is known as mobile by its uevent file, while ppp0 below has only a type file to
  // go by.
  put("wwan0/type", "65534\n");
  put("wwan0/uevent", "DEVTYPE=wwan\nINTERFACE=wwan0\n");
  put("ppp0/type", "512\n");
  using I = Device::Interface;
  // The three flags of an Interface are up, loopback and has an address, as the rows show. An
  // interface counts when it is up, has an address and is not the loopback. A LAN wins over a
  // mobile link even when listed after it.
  struct Case {
    std::vector<I> interfaces;
    Device::NetworkType expected;
  };
  const Case cases[] = {
      {{}, Device::NetworkType::NONE},
      {{I{"lo", true, true, true}}, Device::NetworkType::NONE},
      {{I{"eth0", false, false, true}}, Device::NetworkType::NONE},  // down
      {{I{"eth0", true, false, false}}, Device::NetworkType::NONE},  // no address
      {{I{"eth0", true, false, true}}, Device::NetworkType::LAN},
      {{I{"wwan0", true, false, true}}, Device::NetworkType::WWAN},
      {{I{"ppp0", true, false, true}}, Device::NetworkType::WWAN},
      {{I{"wwan0", true, false, true}, I{"eth0", true, false, true}}, Device::NetworkType::LAN},
  };
  // The index is printed on failure, since the rows have no names.
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    EXPECT_EQ(Device::networkTypeOf(cases[i].interfaces, root), cases[i].expected) << i;
  // The machine's own interfaces always include the loopback one.
  bool loopback = false;
  for (const I& itf : Device::listInterfaces()) loopback = loopback || itf.loopback;
  EXPECT_TRUE(loopback);
}

TEST(Device, RecordsWhatADesktopCannotDo) {
  Device::setAccelerometerEnabled(true);
  Device::setAccelerometerInterval(0.5f);
  testing::internal::CaptureStdout();
  // The refused value is reported and the earlier 0.5 stays in force, as checked below.
  Device::setAccelerometerInterval(-1.0f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Device::setAccelerometerInterval: refused -1.000000\n");
  EXPECT_TRUE(Device::isAccelerometerEnabled());
  EXPECT_EQ(Device::getAccelerometerInterval(), 0.5f);
  Device::vibrate(0.25f);
  EXPECT_EQ(Device::getLastVibrationDuration(), 0.25f);
  // A negative duration is not refused like the interval but recorded as 0.
  Device::vibrate(-3.0f);
  EXPECT_EQ(Device::getLastVibrationDuration(), 0.0f);
  Device::setKeepScreenOn(true);  // no window: recorded only
  EXPECT_TRUE(Device::isKeepScreenOn());
  // Put back because the setting is static and would carry over to later tests.
  Device::setKeepScreenOn(false);
  EXPECT_EQ(Device::getDPI(), 96);  // no window system in this test
}

}  // namespace
