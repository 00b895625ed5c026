// The fingerprint: its probes against fake machines (a folder standing for "/"), its JSON text,
// and the processor probes on the machine that runs the test.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/desktop/HardwareInfo.h"
#include "app/desktop/JsonValue.h"
#include "app/desktop/MD5.h"
#include "platform/HardwareProbes.h"

namespace {

namespace fs = std::filesystem;
using namespace desktop;

// A folder that stands for "/" of a machine made of the files a test gives it.
class FakeMachine {
 public:
  // The process id and a counter make the folder unique, so machines in one test or in parallel
  // test processes do not mix. Anything left under the same name by an earlier process is removed
  // first.
  FakeMachine() {
    static int count = 0;
    root = ::testing::TempDir() + "fake_machine_" + std::to_string(::getpid()) + "_" +
           std::to_string(++count);
    fs::remove_all(root);
    fs::create_directories(root);
  }
  ~FakeMachine() { fs::remove_all(root); }

  // The path must be relative: joining an absolute one to root would drop root and write to the
  // real file system. Missing parent folders are made, an existing file is replaced, and the
  // returned reference lets calls be chained.
  FakeMachine& file(const std::string& path, const std::string& content) {
    const fs::path full = fs::path(root) / path;
    fs::create_directories(full.parent_path());
    // The stream is a temporary, closed at the end of the statement, so the content is in the file
    // before a probe reads it.
    std::ofstream(full, std::ios::binary) << content;
    return *this;
  }
  FakeMachine& folder(const std::string& path) {
    fs::create_directories(fs::path(root) / path);
    return *this;
  }
  // The target is stored as given and need not exist; a link that is already there makes this
  // throw.
  FakeMachine& link(const std::string& path, const std::string& target) {
    const fs::path full = fs::path(root) / path;
    fs::create_directories(full.parent_path());
    fs::create_symlink(target, full);
    return *this;
  }
  // A disk backed by a device, with its serial in device/serial.
  FakeMachine& disk(const std::string& name, const std::string& serial) {
    return file("sys/block/" + name + "/device/serial", serial);
  }
  // A network interface; `driver` empty: not backed by a device.
  FakeMachine& interface(const std::string& name, int index, const std::string& flags,
                         const std::string& address, int length, const std::string& driver) {
    const std::string base = "sys/class/net/" + name + "/";
    file(base + "ifindex", std::to_string(index) + "\n");
    file(base + "flags", flags + "\n");
    file(base + "address", address + "\n");
    file(base + "addr_len", std::to_string(length) + "\n");
    // The link also creates the device folder, which marks the interface as backed. Its target
    // does not exist in the fake machine, so the driver name has to come from the last part of the
    // link's text: e1000e from ../../../bus/pci/drivers/e1000e.
    if (!driver.empty()) link(base + "device/driver", "../../../bus/pci/drivers/" + driver);
    return *this;
  }

  std::string root;
};

TEST(HardwareProbes, DiskSerial) {
  struct {
    const char* why;
    std::function<void(FakeMachine&)> make;
    const char* serial;
  } cases[] = {
      {"blanks before, inside and after; the line end",
       [](FakeMachine& m) { m.disk("sda", "  S3Z 1NB0 K12  \n"); }, "S3Z1NB0K12"},
      {"other white space stays", [](FakeMachine& m) { m.disk("sda", "A\tB\n"); }, "A\tB"},
      {"quotes and backslashes stay (escaped in the JSON)",
       [](FakeMachine& m) { m.disk("sda", "A\"B\\C"); }, "A\"B\\C"},
      {"the first disk by name",
       [](FakeMachine& m) { m.disk("sda", "SDA").disk("nvme0n1", " NV ME "); }, "NVME"},
      {"virtual disks are passed over",
       [](FakeMachine& m) {
         // Each virtual disk gets a device serial of its own, so only its name can rule it out.
         // Several of them, such as dm-0 and loop0, sort before sdb and would otherwise be chosen.
         for (const char* name : {"dm-0", "loop0", "md0", "ram0", "sr0", "zram0"})
           m.disk(name, name);
         m.disk("sdb", "SDB");
       },
       "SDB"},
      {"a disk without a device is passed over",
       [](FakeMachine& m) { m.file("sys/block/sda/serial", "NODEVICE").disk("sdb", "SDB"); },
       "SDB"},
      {"the disk's own serial file",
       [](FakeMachine& m) {
         // The device folder exists but holds no serial, so the probe has to go on to the file
         // beside it.
         m.folder("sys/block/vda/device").file("sys/block/vda/serial", "VIRTIO 1\n");
       },
       "VIRTIO1"},
      {"udev's short serial",
       [](FakeMachine& m) {
         // The number in dev leads to the udev record: 8:0 names the file b8:0. ID_SERIAL_SHORT is
         // taken although ID_SERIAL comes first, and it loses its blanks like the other serials.
         m.folder("sys/block/sda/device").file("sys/block/sda/dev", "8:0\n");
         m.file("run/udev/data/b8:0",
                "S:disk/by-id/ata-X\nE:ID_SERIAL=X_Y\nE:ID_SERIAL_SHORT=AB CD\n");
       },
       "ABCD"},
      {"the first disk has no serial: no other disk is asked",
       [](FakeMachine& m) { m.folder("sys/block/sda/device").disk("sdb", "SDB"); }, ""},
      {"no disk", [](FakeMachine& m) { m.folder("sys/block"); }, ""},
      {"no sysfs", [](FakeMachine&) {}, ""},
  };
  for (const auto& c : cases) {
    // A new machine for each case keeps the disks of one case out of the next.
    FakeMachine machine;
    c.make(machine);
    EXPECT_EQ(getDiskSerialNumber(machine.root), c.serial) << c.why;
  }
}

TEST(HardwareProbes, NetworkAdapter) {
  struct {
    const char* why;
    std::function<void(FakeMachine&)> make;
    NetworkAdapterInfo expected;
  } cases[] = {
      {"a device-backed adapter after the loopback",
       [](FakeMachine& m) {
         // The loopback's flags contain 0x8, IFF_LOOPBACK on Linux; 0x1003 does not.
         m.interface("lo", 1, "0x9", "00:00:00:00:00:00", 6, "");
         m.interface("eth0", 2, "0x1003", "52:54:00:12:34:56", 6, "e1000e");
       },
       {"eth0", "e1000e", "52-54-00-12-34-56"}},
      {"the backed adapter with the lowest index wins over virtual ones",
       [](FakeMachine& m) {
         // docker0 has the lowest index but no driver link, so it loses to both backed adapters.
         // Between those the index decides, not the name: wlan0 with 3 comes before enp1s0 with 5.
         m.interface("docker0", 2, "0x1003", "02:42:ac:11:00:01", 6, "");
         m.interface("wlan0", 3, "0x1003", "a0:b1:c2:d3:e4:f5", 6, "iwlwifi");
         m.interface("enp1s0", 5, "0x1003", "11:22:33:44:55:66", 6, "r8169");
       },
       {"wlan0", "iwlwifi", "A0-B1-C2-D3-E4-F5"}},
      {"no backed adapter: the first that is not a loopback",
       [](FakeMachine& m) {
         // Without a backed adapter the lowest index still decides: the loopback is skipped, and
         // br0 with 3 beats docker0 with 4 although it was created later.
         m.interface("lo", 1, "0x9", "00:00:00:00:00:00", 6, "");
         m.interface("docker0", 4, "0x1003", "02:42:ac:11:00:01", 6, "");
         m.interface("br0", 3, "0x1003", "02:00:00:00:00:03", 6, "");
       },
       {"br0", "", "02-00-00-00-00-03"}},
      {"four address bytes keep their last dash",
       [](FakeMachine& m) { m.interface("ipip0", 2, "0x1", "0a:0b:0c:0d", 4, ""); },
       {"ipip0", "", "0A-0B-0C-0D-"}},
      {"twenty address bytes are cut after 17 characters",
       [](FakeMachine& m) {
         // Twenty bytes would make 60 characters with their dashes; the first 17 hold six bytes
         // and the five dashes between them.
         m.interface("ib0", 2, "0x1003",
                     "80:00:02:08:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0a:bc:de", 20, "mlx4");
       },
       {"ib0", "mlx4", "80-00-02-08-FE-80"}},
      {"no hardware address",
       [](FakeMachine& m) { m.interface("tun0", 2, "0x1091", "", 0, ""); },
       {"tun0", "", ""}},
      {"only a loopback",
       [](FakeMachine& m) { m.interface("lo", 1, "0x9", "00:00:00:00:00:00", 6, ""); },
       {"", "", ""}},
      {"no adapters", [](FakeMachine& m) { m.folder("sys/class/net"); }, {"", "", ""}},
  };
  for (const auto& c : cases) {
    FakeMachine machine;
    c.make(machine);
    const NetworkAdapterInfo info = getNetworkAdapterInfo(machine.root);
    EXPECT_EQ(info.name, c.expected.name) << c.why;
    EXPECT_EQ(info.description, c.expected.description) << c.why;
    EXPECT_EQ(info.address, c.expected.address) << c.why;
  }
}

TEST(HardwareProbes, WindowsVersionNames) {
  struct {
    int major, minor;
    const char* name;
  } cases[] = {{5, 0, "Windows 2000"},
               {5, 1, "Windows XP"},
               {5, 2, "windows vista"},
               {6, 0, "Windows 2003"},
               {6, 1, "windows 7"},
               {6, 2, "windows 10"},
               {6, 3, ""},
               {10, 0, ""},
               {0, 0, ""}};
  // A pair without an entry, such as 6.3 or 10.0, gives an empty name, not that of the nearest
  // version.
  for (const auto& c : cases) EXPECT_EQ(windowsVersionName(c.major, c.minor), c.name);
  const OsVersion os = getOsVersion();
  EXPECT_EQ(os.name, "");
  EXPECT_EQ(os.major + os.minor + os.build + os.platformId, 0);
}

TEST(HardwareProbes, ProcessorOfThisMachine) {
#if defined(__x86_64__) || defined(__i386__)
  // The processor identifies its vendor in three registers of four bytes, which makes 12
  // characters.
  EXPECT_EQ(getCpuVendor().size(), 12u);
  EXPECT_FALSE(getCpuBrand().empty());
  // The frequency probe must take at least 50 ms, so its callers have to expect a blocking call.
  // The steady clock keeps changes of the system time out of the measurement.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_GT(getCpuFrequencyMHz(), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
#else
  EXPECT_EQ(getCpuVendor(), "");
  EXPECT_EQ(getCpuFrequencyMHz(), 0);
#endif
}

TEST(HardwareInfo, JsonTextKeepsKeysOrderAndFormsAndEscapesTexts) {
  HardwareFacts facts;
  facts.cpuVendor = "GenuineIntel";
  // The blank after \x01 also ends the hex escape, which would otherwise take in any hex digits
  // that follow. The leading blanks must survive into cpu_type, unlike those of a disk serial.
  facts.cpuBrand = "  Brand\x01 \"Q\"";
  facts.cpuFrequencyMHz = 2994;
  facts.diskSerial = "A\"B\\C";
  facts.networkName = "eth0";
  facts.networkDescription = "e1000e";
  facts.networkAddress = "52-54-00-12-34-56";
  // The hash is taken over the raw serial, before quotes and backslashes are escaped for the JSON.
  // The dw_ values are bare numbers while cpu_freq is a quoted text, and debug_port is written
  // although no field set here supplies it.
  EXPECT_EQ(buildHardwareInfoJson(facts),
            "{\"Hash\":\"" + MD5("A\"B\\C").toString() +
                "\",\"os_name\":\"\",\"dw_major_version\":0,\"dw_minor_version\":0,"
                "\"dw_build_number\":0,\"dw_platform_id\":0,\"cpu_manufacture\":\"GenuineIntel\","
                "\"cpu_type\":\"  Brand\\u0001 \\\"Q\\\"\",\"cpu_freq\":\"2994\","
                "\"disk_serial_number\":\"A\\\"B\\\\C\",\"network_name\":\"eth0\","
                "\"network_description\":\"e1000e\",\"debug_port\":\"5086\","
                "\"network_mac\":\"52-54-00-12-34-56\"}");
  // Nothing found: empty texts, and the digest of the empty serial.
  EXPECT_EQ(buildHardwareInfoJson(HardwareFacts()).substr(0, 43),
            "{\"Hash\":\"d41d8cd98f00b204e9800998ecf8427e\",");
}

TEST(HardwareInfo, ProbesTheMachineNamedByTheSetting) {
  FakeMachine machine;
  machine.disk("sda", " WD-1234 5678 ");
  machine.interface("eth0", 2, "0x1003", "52:54:00:12:34:56", 6, "virtio_net");
  ::setenv("VELQUIST_HARDWARE_ROOT", machine.root.c_str(), 1);
  // This form gathers the facts itself, so the setting has to be in place during the call; it is
  // removed straight afterwards to keep later tests off the fake folder. The processor probes take
  // no root, so their values are not compared here.
  const std::string text = buildHardwareInfoJson();
  ::unsetenv("VELQUIST_HARDWARE_ROOT");
  ::testing::internal::CaptureStderr();
  // The reader reports broken JSON on the standard error stream and still returns a value, so the
  // empty capture is what shows that the text was well-formed.
  JsonValue json = JsonValue::load(text);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(json["disk_serial_number"].toString(), "WD-12345678");
  // The digest covers the serial after its blanks are removed, the same text that
  // disk_serial_number holds.
  EXPECT_EQ(json["Hash"].toString(), MD5("WD-12345678").toString());
  EXPECT_EQ(json["network_name"].toString(), "eth0");
  EXPECT_EQ(json["network_description"].toString(), "virtio_net");
  EXPECT_EQ(json["network_mac"].toString(), "52-54-00-12-34-56");
  EXPECT_EQ(json["debug_port"].toString(), "5086");
  EXPECT_EQ(json["dw_platform_id"].type(), JsonValue::Type::Integral);
  // The order is checked in the text itself, because the parsed object does not keep the order in
  // which keys were written. Each key must be found no earlier than the one before it.
  size_t previous = 0;
  for (const char* key :
       {"Hash", "os_name", "dw_major_version", "dw_minor_version", "dw_build_number",
        "dw_platform_id", "cpu_manufacture", "cpu_type", "cpu_freq", "disk_serial_number",
        "network_name", "network_description", "debug_port", "network_mac"}) {
    const size_t at = text.find(std::string("\"") + key + "\":");
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_GE(at, previous) << key << " out of order";
    previous = at;
  }
  // The loop proves that the 14 listed keys are present; the count proves that there are no
  // others.
  EXPECT_EQ(json.size(), 14u);
}

// Each byte adds two upper-case digits and a dash, and the result is cut to 17 characters. One
// byte gives 3 and keeps its dash, six give 18 and lose just the last dash, and eight give 24 and
// lose the last two bytes as well.
TEST(HardwareProbes, FormatHardwareAddress) {
  EXPECT_EQ(formatHardwareAddress({}), "");
  EXPECT_EQ(formatHardwareAddress({0x0a}), "0A-");
  EXPECT_EQ(formatHardwareAddress({1, 2, 3, 4, 5, 0xff}), "01-02-03-04-05-FF");
  EXPECT_EQ(formatHardwareAddress({1, 2, 3, 4, 5, 6, 7, 8}), "01-02-03-04-05-06");
}

}  // namespace
