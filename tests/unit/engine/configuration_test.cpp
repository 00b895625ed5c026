/*
 * Tests the Configuration singleton: its built-in values, values set by code, values merged from a
 * plist file, and its reference count. Tests share the one instance through getInstance, so the
 * fixture destroys it after each of them and the next starts from the defaults.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/base/Configuration.h"
#include "engine/platform/FileUtils.h"

namespace {

namespace fs = std::filesystem;
using gale::Configuration;
using gale::Value;

class ConfigurationTest : public ::testing::Test {
 protected:
  void TearDown() override { Configuration::destroyInstance(); }
};

TEST_F(ConfigurationTest, StoresValuesAndMergesConfigFiles) {
  Configuration* config = Configuration::getInstance();
  EXPECT_EQ(Configuration::getInstance(), config);
  EXPECT_EQ(config->getValue("gale.version").asString(), "Gale 1.0.0");
  EXPECT_TRUE(config->getValue("missing").isNull());
  EXPECT_EQ(config->getValue("missing", Value(5)).asInt(), 5);
  config->setValue("list", Value(gale::ValueVector{Value(1), Value("a")}));
  EXPECT_EQ(config->getValue("list").asValueVector().size(), 2u);
  EXPECT_EQ(config->getMaxSupportPointLightInShader(), 1);

  std::string pattern = (fs::temp_directory_path() / "velquist-config-XXXXXX").string();
  // mkdtemp replaces the X characters in the string itself, so `pattern` holds the real folder
  // name from here on.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string file = pattern + "/config.plist";
  std::ofstream(file) << "<plist><dict><key>metadata</key><dict><key>format</key><integer>1"
                         "</integer></dict><key>data</key><dict><key>gale.3d.max_point_light_"
                         "in_shader</key><integer>4</integer><key>list</key><string>replaced"
                         "</string></dict></dict></plist>";
  // "list" was a vector of two values set by code; the file gives it a string. The checks below
  // show that a loaded value replaces a stored one, even one of another type.
  config->loadConfigFile(file);
  EXPECT_EQ(config->getMaxSupportPointLightInShader(), 4);
  EXPECT_EQ(config->getValue("list").asString(), "replaced");
  EXPECT_TRUE(config->getValue("metadata").isNull());  // only "data" is merged

  testing::internal::CaptureStdout();
  config->loadConfigFile(pattern + "/missing.plist");
  config->gatherGPUInfo();  // no GL context in this test
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("no \"data\" dictionary in \"" + pattern + "/missing.plist\""),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Configuration::gatherGPUInfo: no current GL context"), std::string::npos);
  // Without a context nothing could be read, so the GPU values stay at zero and false.
  EXPECT_EQ(config->getMaxTextureSize(), 0);
  EXPECT_FALSE(config->supportsNPOT());
  EXPECT_FALSE(config->checkForGLExtension("GL_ARB_vertex_array_object"));

  // Keys in byte order, one line each.
  const std::string info = config->getInfo();
  // Position 0 shows that this key comes first. The next check searches for two neighbouring lines
  // at once, which also proves that no key stands between them.
  EXPECT_EQ(info.find("gale.3d.max_dir_light_in_shader: 1\n"), 0u) << info;
  EXPECT_NE(info.find("\ngale.version: Gale 1.0.0\nlist: replaced\n"), std::string::npos) << info;
  fs::remove_all(pattern);
}

TEST_F(ConfigurationTest, DestroyGivesBackTheEngineReference) {
  Configuration* config = Configuration::getInstance();
  config->setValue("k", Value(1));
  // The count is now 2. destroyInstance gives back one reference, so the object outlives the
  // singleton with a count of 1 and the last release below frees it.
  config->retain();  // someone else's reference keeps the object alive
  Configuration::destroyInstance();
  EXPECT_EQ(Configuration::existingInstance(), nullptr);
  EXPECT_EQ(config->getReferenceCount(), 1u);
  // The old object is still alive, so this has to be a new one, and "k" is absent from it.
  Configuration* fresh = Configuration::getInstance();
  EXPECT_TRUE(fresh->getValue("k").isNull());
  config->release();
}

}  // namespace
