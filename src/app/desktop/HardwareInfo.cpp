/*
 * Gathers facts about the machine from the platform's probes and writes them as one JSON object.
 * probeHardware fills a HardwareFacts and the builder that takes one only formats it, so equal
 * facts give equal text; the overload without arguments joins the two steps. Nothing is kept here
 * between calls, so that overload calls the probes anew each time.
 */
#include "app/desktop/HardwareInfo.h"

#include "app/desktop/JsonValue.h"
#include "app/desktop/MD5.h"
#include "platform/HardwareProbes.h"

namespace desktop {

namespace {

// The true also escapes the rarer control characters, so a stray byte in a probe's text cannot
// break the object.
std::string quoted(const std::string& text) { return "\"" + jsonEscape(text, true) + "\""; }

}  // namespace

HardwareFacts probeHardware() {
  HardwareFacts facts;
  const OsVersion os = getOsVersion();
  facts.osName = os.name;
  facts.majorVersion = os.major;
  facts.minorVersion = os.minor;
  facts.buildNumber = os.build;
  facts.platformId = os.platformId;
  facts.cpuVendor = getCpuVendor();
  facts.cpuBrand = getCpuBrand();
  facts.cpuFrequencyMHz = getCpuFrequencyMHz();
  // The disk and the network adapter are looked up under this same root.
  const std::string root = hardwareRoot();
  facts.diskSerial = getDiskSerialNumber(root);
  const NetworkAdapterInfo adapter = getNetworkAdapterInfo(root);
  facts.networkName = adapter.name;
  facts.networkDescription = adapter.description;
  facts.networkAddress = adapter.address;
  return facts;
}

std::string buildHardwareInfoJson(const HardwareFacts& facts) {
  std::string json;
  json.reserve(512);
  // Hashes the raw serial, whereas disk_serial_number below is escaped, so hashing that written
  // form can give another result.
  json += "{\"Hash\":" + quoted(MD5(facts.diskSerial).toString());
  json += ",\"os_name\":" + quoted(facts.osName);
  json += ",\"dw_major_version\":" + std::to_string(facts.majorVersion);
  json += ",\"dw_minor_version\":" + std::to_string(facts.minorVersion);
  json += ",\"dw_build_number\":" + std::to_string(facts.buildNumber);
  json += ",\"dw_platform_id\":" + std::to_string(facts.platformId);
  json += ",\"cpu_manufacture\":" + quoted(facts.cpuVendor);
  json += ",\"cpu_type\":" + quoted(facts.cpuBrand);
  json += ",\"cpu_freq\":" + quoted(std::to_string(facts.cpuFrequencyMHz));
  json += ",\"disk_serial_number\":" + quoted(facts.diskSerial);
  json += ",\"network_name\":" + quoted(facts.networkName);
  json += ",\"network_description\":" + quoted(facts.networkDescription);
  json += ",\"debug_port\":" + quoted(std::to_string(kDebugPort));
  json += ",\"network_mac\":" + quoted(facts.networkAddress);
  json += "}";
  return json;
}

std::string buildHardwareInfoJson() { return buildHardwareInfoJson(probeHardware()); }

}  // namespace desktop
