// The file rules of hot update: which paths a manifest may name, how versions order, digests, and
// zip archives whose entries try to leave their folder.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/extensions/AssetFiles.h"
#include "engine/extensions/AssetsManagerEx.h"
#include "engine/extensions/Manifest.h"

namespace {

namespace fs = std::filesystem;
using gale::extension::AssetsManagerEx;
using gale::extension::Manifest;

// A zip archive with stored (uncompressed) entries. A symbolic link is an entry made on Unix whose
// mode says so.
class ZipWriter {
 public:
  void add(const std::string& name, const std::string& data, bool symlink = false) {
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    const uint32_t offset = static_cast<uint32_t>(_body.size());
    put32(_body, 0x04034b50);
    put16(_body, 10);  // version needed
    put16(_body, 0);   // flags
    put16(_body, 0);   // stored
    put32(_body, 0);   // time, date
    put32(_body, crc);
    put32(_body, static_cast<uint32_t>(data.size()));
    put32(_body, static_cast<uint32_t>(data.size()));
    put16(_body, static_cast<uint16_t>(name.size()));
    put16(_body, 0);
    _body += name + data;
    put32(_central, 0x02014b50);
    put16(_central, (3 << 8) | 20);  // made by Unix
    put16(_central, 10);
    put16(_central, 0);
    put16(_central, 0);
    put32(_central, 0);
    put32(_central, crc);
    put32(_central, static_cast<uint32_t>(data.size()));
    put32(_central, static_cast<uint32_t>(data.size()));
    put16(_central, static_cast<uint16_t>(name.size()));
    put16(_central, 0);
    put16(_central, 0);
    put16(_central, 0);
    put16(_central, 0);
    const uint32_t mode = symlink ? 0120777u : 0100644u;
    put32(_central, mode << 16);
    put32(_central, offset);
    _central += name;
    ++_count;
  }
  void write(const std::string& path) const {
    std::string end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, _count);
    put16(end, _count);
    put32(end, static_cast<uint32_t>(_central.size()));
    put32(end, static_cast<uint32_t>(_body.size()));
    put16(end, 0);
    std::ofstream(path, std::ios::binary) << _body << _central << end;
  }

 private:
  static void put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
  }
  static void put32(std::string& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v & 0xffff));
    put16(out, static_cast<uint16_t>(v >> 16));
  }
  std::string _body, _central;
  uint16_t _count = 0;
};

class HotUpdateFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = (fs::temp_directory_path() / ("hot_update_files_" + std::to_string(getpid()))).string();
    fs::remove_all(root);
    fs::create_directories(root + "/into");
    fs::create_directories(root + "/outside");
  }
  void TearDown() override { fs::remove_all(root); }
  std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Every file below the test folder, relative to it.
  std::vector<std::string> files() {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_symlink() || !entry.is_directory())
        found.push_back(entry.path().lexically_relative(root).string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  std::string root;
};

TEST(HotUpdatePaths, OnlyPlainRelativePathsAreSafe) {
  const struct {
    std::string path;
    bool folderAllowed;
    bool safe;
  } cases[] = {
      {"a.txt", false, true},        {"dir/b.txt", false, true},
      {"a..b/c", false, true},       {"", false, false},
      {"/etc/passwd", false, false}, {"../x", false, false},
      {"a/../../b", false, false},   {"a/./b", false, false},
      {"./a", false, false},         {"a//b", false, false},
      {"a\\b", false, false},        {std::string("a\0b", 3), false, false},
      {"dir/", false, false},        {"dir/", true, true},
      {"..", true, false},           {"dir/../", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Manifest::isSafeRelativePath(c.path, c.folderAllowed), c.safe)
        << '"' << c.path << '"';
}

TEST(HotUpdatePaths, VersionsCompareByDottedNumbers) {
  const struct {
    const char* a;
    const char* b;
    int order;
  } cases[] = {{"1.0.0", "1.0.1", -1}, {"1.10", "1.9", 1}, {"2", "2.0.0", 0},
               {"1.0.0", "1.0", 0},    {"0.9.9", "1", -1}, {"3.1.4", "3.1.4", 0}};
  for (const auto& c : cases) {
    const int order = AssetsManagerEx::compareVersionsByDefault(c.a, c.b);
    EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
  }
}

TEST(HotUpdatePaths, AManifestWithOneUnsafeAssetIsRefusedWhole) {
  const std::string md5 = "900150983cd24fb0d6963f7d28e17f72";
  Manifest good(R"({"version":"1.0","packageUrl":"http://h/","assets":{"a.txt":{"md5":")" + md5 +
                    R"(","size":3,"compressed":true}},"searchPaths":["res"]})",
                "/store");
  ASSERT_TRUE(good.isLoaded());
  EXPECT_EQ(good.getManifestRoot(), "/store/");
  EXPECT_EQ(good.getSearchPaths(), std::vector<std::string>{"/store/res/"});
  EXPECT_EQ(good.assetUrl("a.txt"), "http://h/a.txt");
  EXPECT_TRUE(good.getAssets().at("a.txt").compressed);
  const std::vector<std::string> refusedAssets = {
      R"({"a.txt":{"md5":")" + md5 + R"("},"../b":{"md5":")" + md5 + R"("}})",
      R"({"a.txt":{"md5":"not a digest"}})", R"({"a.txt":"no object"})", R"([])"};
  for (const std::string& assets : refusedAssets) {
    Manifest refused(R"({"version":"1.0","assets":)" + assets + "}", "/store");
    EXPECT_FALSE(refused.isLoaded()) << assets;
    EXPECT_TRUE(refused.getAssets().empty()) << assets;
  }
}

TEST_F(HotUpdateFilesTest, DigestsOfFilesCompareInAnyCase) {
  std::ofstream(root + "/abc") << "abc";
  EXPECT_EQ(gale::extension::fileMd5(root + "/abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(gale::extension::fileMd5(root + "/missing"), "");
  EXPECT_TRUE(gale::extension::sameDigest("900150983CD24FB0D6963F7D28E17F72",
                                          "900150983cd24fb0d6963f7d28e17f72"));
  EXPECT_FALSE(gale::extension::sameDigest("", ""));
  EXPECT_FALSE(gale::extension::sameDigest("900150983cd24fb0d6963f7d28e17f72", "900150983cd24fb0"));
}

TEST_F(HotUpdateFilesTest, ArchivesExtractIntoTheirFolder) {
  ZipWriter zip;
  zip.add("top.txt", "top");
  zip.add("sub/", "");
  zip.add("sub/deep.txt", "deep");
  zip.write(root + "/good.zip");
  std::string error;
  ASSERT_TRUE(gale::extension::extractZip(root + "/good.zip", root + "/into/", &error)) << error;
  EXPECT_EQ(read(root + "/into/top.txt"), "top");
  EXPECT_EQ(read(root + "/into/sub/deep.txt"), "deep");
}

TEST_F(HotUpdateFilesTest, AnEscapingEntryFailsTheArchiveBeforeAnythingIsWritten) {
  fs::create_symlink(root + "/outside", root + "/into/link");
  const struct {
    const char* name;
    bool symlink;
  } bad[] = {{"../escaped.txt", false},        {"/tmp/absolute.txt", false},
             {"sub/../../escaped.txt", false}, {"link", true},
             {"link/through.txt", false},      {"a\\b.txt", false}};
  for (const auto& entry : bad) {
    ZipWriter zip;
    zip.add("first.txt", "written only if every entry is safe");
    zip.add(entry.name, "x", entry.symlink);
    zip.write(root + "/bad.zip");
    std::string error;
    EXPECT_FALSE(gale::extension::extractZip(root + "/bad.zip", root + "/into/", &error))
        << entry.name;
    EXPECT_NE(error.find("unsafe entry"), std::string::npos) << error;
    EXPECT_EQ(files(), (std::vector<std::string>{"bad.zip", "into/link"})) << entry.name;
  }
}

TEST_F(HotUpdateFilesTest, ContainmentFollowsLinks) {
  fs::create_symlink(root + "/outside", root + "/into/link");
  EXPECT_TRUE(gale::extension::isInsideFolder(root + "/into/", root + "/into/new/file"));
  EXPECT_FALSE(gale::extension::isInsideFolder(root + "/into/", root + "/into/link/file"));
  EXPECT_FALSE(gale::extension::isInsideFolder(root + "/into/", root + "/into/../outside/file"));
  EXPECT_FALSE(gale::extension::isInsideFolder(root + "/into/", root + "/intoo/file"));
}

}  // namespace
