// The file rules of hot update: which paths a manifest may name, how versions order, digests, zip
// archives whose entries try to leave their folder or expand past the limits, and extraction on
// the worker thread.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/extensions/ArchiveExtractor.h"
#include "engine/extensions/AssetFiles.h"
#include "engine/extensions/AssetsManagerEx.h"
#include "engine/extensions/Manifest.h"
#include "engine/extensions/StorageTree.h"
#include "tests/support/scheduler_pump.h"
#include "tests/support/zlib_data.h"

namespace {

namespace fs = std::filesystem;
using gale::extension::AssetsManagerEx;
using gale::extension::Manifest;

// A zip archive with stored (uncompressed) entries, or entries given as they are stored (method,
// flags, payload and the sizes their headers declare). A symbolic link is an entry made on Unix
// whose mode says so.
class ZipWriter {
 public:
  // Method 0 keeps the bytes as they are, so the payload and the declared size are both `data`,
  // and a name ending in "/" with empty data makes a folder entry.
  void add(const std::string& name, const std::string& data, bool symlink = false) {
    addStored(name, 0, 0, data, crcOf(data), data.size(), symlink);
  }
  // A deflated entry whose header declares `declaredSize` (by default the true size).
  void addDeflated(const std::string& name, const std::string& data,
                   uint32_t declaredSize = UINT32_MAX) {
    // Negative window bits are zlib's way to ask for raw deflate without a zlib header, which is
    // the form a zip entry holds. UINT32_MAX stands for "use the true size", while the checksum is
    // that of the real data even when the declared size is not.
    addStored(name, 8, 0, test_support::deflated(data, -15), crcOf(data),
              declaredSize == UINT32_MAX ? static_cast<uint32_t>(data.size()) : declaredSize);
  }
  // Appends the local header, name and payload to `_body` and the matching directory record to
  // `_central`. Nothing is checked against the payload, so a test can declare a method, flag,
  // checksum or size that the data does not bear out. Both records must carry the same values, in
  // the field order the zip format fixes.
  void addStored(const std::string& name, uint16_t method, uint16_t flags,
                 const std::string& payload, uint32_t crc, uint32_t size, bool symlink = false) {
    // Taken before anything is appended, since the directory record must point at the start of
    // this entry's local header. The first entry gets 0; after an entry "a.txt" holding one byte
    // the next gets 30 + 5 + 1 = 36.
    const uint32_t offset = static_cast<uint32_t>(_body.size());
    put32(_body, 0x04034b50);
    put16(_body, 20);  // version needed
    put16(_body, flags);
    put16(_body, method);
    put32(_body, 0);  // time, date
    put32(_body, crc);
    put32(_body, static_cast<uint32_t>(payload.size()));
    put32(_body, size);
    put16(_body, static_cast<uint16_t>(name.size()));
    put16(_body, 0);
    _body += name + payload;
    put32(_central, 0x02014b50);
    // The high byte 3 names Unix as the host system, which is what gives the mode written further
    // down its meaning as file type and permissions.
    put16(_central, (3 << 8) | 20);  // made by Unix
    put16(_central, 20);
    put16(_central, flags);
    put16(_central, method);
    put32(_central, 0);
    put32(_central, crc);
    put32(_central, static_cast<uint32_t>(payload.size()));
    put32(_central, size);
    put16(_central, static_cast<uint16_t>(name.size()));
    put16(_central, 0);
    put16(_central, 0);
    put16(_central, 0);
    put16(_central, 0);
    const uint32_t mode = symlink ? 0120777u : 0100644u;
    // The mode sits in the upper 16 bits of the external attributes: 0100644 is 0x81a4, so a plain
    // file gets 0x81a40000, and a link's 0120777 gives 0xa1ff0000. Folder entries get the plain
    // file mode too; only their trailing slash marks them.
    put32(_central, mode << 16);
    put32(_central, offset);
    _central += name;
    ++_count;
  }
  // Lays the file out as bodies, directory, end record. The directory therefore starts at
  // `_body.size()`, and the offsets stored per entry count from the start of the file. It changes
  // no member, so it can be called after any number of entries.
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
    // The stream is a temporary that closes at the end of this statement, so the archive is
    // flushed before write() returns and can be opened at once.
    std::ofstream(path, std::ios::binary) << _body << _central << end;
  }

 private:
  static uint32_t crcOf(const std::string& data) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  }
  // Zip fields are little-endian: the low byte goes first, and put32 builds on this with the low
  // half first, so 0x04034b50 comes out as the bytes 50 4b 03 04.
  static void put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
  }
  static void put32(std::string& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v & 0xffff));
    put16(out, static_cast<uint16_t>(v >> 16));
  }
  // Kept apart because the directory has to follow the last entry's data, while each added entry
  // extends both.
  std::string _body, _central;
  uint16_t _count = 0;
};

// Gives each test an empty scratch folder with two siblings, `into` for extraction and `outside`
// as the place an escaping path or link would reach. Tests put their archives directly in `root`,
// so files() lists them along with whatever was extracted.
class HotUpdateFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folders. Tests
    // of one process share the name, one after another.
    root = (fs::temp_directory_path() / ("hot_update_files_" + std::to_string(getpid()))).string();
    // Clears what a killed run with the same process id may have left; the exact listings that
    // tests compare would otherwise contain it.
    fs::remove_all(root);
    fs::create_directories(root + "/into");
    fs::create_directories(root + "/outside");
  }
  // remove_all deletes a symbolic link itself and not its target, so the links tests make here are
  // no danger to what they point to.
  void TearDown() override { fs::remove_all(root); }
  // A missing or unreadable file gives an empty string, so comparing with a non-empty text also
  // proves that the file exists.
  std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Every file below the test folder, relative to it.
  std::vector<std::string> files() {
    std::vector<std::string> found;
    // The iterator does not descend into linked folders by default, so a path listed below a
    // folder shows that the folder is a real one.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      // is_directory() follows links, so the link test has to come first for a link to a folder to
      // be listed as an entry of its own. Real folders are left out, which means an empty one does
      // not show up in a listing.
      if (entry.is_symlink() || !entry.is_directory())
        found.push_back(entry.path().lexically_relative(root).string());
    }
    // Directory order is unspecified; sorting lets tests compare with a fixed list, which must
    // itself be written in byte order.
    std::sort(found.begin(), found.end());
    return found;
  }
  // The extraction folder, below which no link is followed.
  gale::extension::ZipTarget into() const { return {root + "/into/", "", nullptr}; }
  // Has no trailing slash, so callers add "/" before a name.
  std::string root;
};

TEST(HotUpdatePaths, OnlyPlainRelativePathsAreSafe) {
  // Dots count only as a whole segment, so "a..b/c" passes while "a/./b" does not. `folderAllowed`
  // admits the one trailing slash of a folder entry and relaxes nothing else: "dir/../" stays
  // refused. The name with a zero byte is built with an explicit length, as a plain literal would
  // end at "a".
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
    // Reduces the result to -1, 0 or 1, so only its sign is tested. "1.10" is above "1.9" because
    // 10 > 9 as numbers, though text order says otherwise, and "2" equals "2.0.0" because absent
    // parts count as 0.
    EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
  }
}

TEST(HotUpdatePaths, AManifestWithOneUnsafeAssetIsRefusedWhole) {
  const std::string md5 = "9098b617171e5464c43a69093fed6963";
  // A raw literal ends at the first )" it meets, so the quote just before that mark belongs to the
  // JSON and opens or closes the digest's string.
  Manifest good(R"({"version":"1.0","packageUrl":"http://h/","assets":{"a.txt":{"md5":")" + md5 +
                    R"(","size":3,"compressed":true}},"searchPaths":["res"]})",
                "/store");
  ASSERT_TRUE(good.isLoaded());
  // The root given as "/store" gains a slash, and the search path "res" is resolved below it and
  // gets one too.
  EXPECT_EQ(good.getManifestRoot(), "/store/");
  EXPECT_EQ(good.getSearchPaths(), std::vector<std::string>{"/store/res/"});
  EXPECT_EQ(good.assetUrl("a.txt"), "http://h/a.txt");
  ASSERT_NE(good.findAsset("a.txt"), nullptr);
  EXPECT_TRUE(good.findAsset("a.txt")->compressed);
  // The first case pairs a valid asset with "../b": the valid one must not survive on its own,
  // hence the check below that the asset table is empty.
  const std::vector<std::string> refusedAssets = {
      R"({"a.txt":{"md5":")" + md5 + R"("},"../b":{"md5":")" + md5 + R"("}})",
      R"({"a.txt":{"md5":"not a digest"}})", R"({"a.txt":"no object"})", R"([])"};
  for (const std::string& assets : refusedAssets) {
    Manifest refused(R"({"version":"1.0","assets":)" + assets + "}", "/store");
    EXPECT_FALSE(refused.isLoaded()) << assets;
    EXPECT_TRUE(refused.getAssets().empty()) << assets;
  }
}

// A manifest as tools write them: entries in any order, a name written twice (the first counts),
// a name with an escape, sizes as integers and as floats, fields in any order and ones the host
// does not know, the download states an earlier build kept: read in one pass into an ordered
// table, the text kept byte for byte. Fields of the wrong type refuse it whole, whatever their
// place in the text.
TEST(HotUpdatePaths, AManifestReadsInAnyOrderAndKeepsItsText) {
  const std::string a = "9098b617171e5464c43a69093fed6963";
  const std::string b = "0cc175b9c0f1b6a831c399e269772661";
  const std::string text = R"({"assets":{"z/last.bin":{"size":48,"md5":")" + a +
                           R"(","extra":[1,{"x":[]}]},)" + R"("a\u002fescaped.bin":{"md5":")" + b +
                           R"(","size":1e2,"compressed":true},)" + R"("m.bin":{"md5":")" + a +
                           R"(","size":48.0,"downloadState":2},)" + R"("z/last.bin":{"md5":")" + b +
                           R"("}},"version":"3","packageUrl":"http://h/",)" +
                           R"("version":"4","remoteManifestUrl":"http://h/m"})";
  Manifest m(text, "/store");
  ASSERT_TRUE(m.isLoaded());
  EXPECT_EQ(m.getText(), text);
  EXPECT_EQ(m.getVersion(), "3");
  EXPECT_EQ(m.getManifestFileUrl(), "http://h/m");
  std::vector<std::string> paths;
  for (const Manifest::Asset& asset : m.getAssets()) paths.emplace_back(asset.path);
  // Table order is by path after escapes are decoded, not the order of the text, where
  // "z/last.bin" comes first.
  EXPECT_EQ(paths, (std::vector<std::string>{"a/escaped.bin", "m.bin", "z/last.bin"}));
  ASSERT_NE(m.findAsset("z/last.bin"), nullptr);
  EXPECT_EQ(m.findAsset("z/last.bin")->md5, a);
  EXPECT_EQ(m.findAsset("z/last.bin")->size, 48.0f);
  EXPECT_EQ(m.findAsset("a/escaped.bin")->size, 100.0f);
  EXPECT_EQ(m.findAsset("m.bin")->downloadState, 2);
  EXPECT_EQ(m.findAsset("missing"), nullptr);
  // Only "a/escaped.bin" is marked compressed, and that mark is what counts as an archive here.
  EXPECT_EQ(m.archiveCount(), 1u);
  const gale::extension::ManifestAsset copy = m.assetAt("a/escaped.bin");
  EXPECT_EQ(copy.path, "a/escaped.bin");
  EXPECT_EQ(copy.md5, b);
  EXPECT_TRUE(copy.compressed);

  // A valid entry placed before the faulty part, so those cases show that assets already read are
  // dropped when a later field is refused.
  const std::string entry = R"({"md5":")" + a + R"("})";
  for (const std::string& refused : std::vector<std::string>{
           R"(["not an object"])",
           R"({"assets":{},"version":3})",
           R"({"assets":{},"version":"1","packageUrl":{"no":"text"}})",
           R"({"version":"1","assets":[]})",
           R"({"version":"1"})",
           R"({"version":"1","assets":{"a":{"md5":5}}})",
           R"({"version":"1","assets":{"a":{"md5":[")" + a + R"("]}}})",
           R"({"version":"1","assets":{"a":)" + entry + R"(,"b":3}})",
           R"({"version":"1","assets":{"a":)" + entry + R"(},"searchPaths":{}})",
       }) {
    Manifest bad(refused, "/store");
    EXPECT_FALSE(bad.isLoaded()) << refused;
    EXPECT_TRUE(bad.getAssets().empty()) << refused;
    EXPECT_TRUE(bad.getText().empty()) << refused;
  }
  // A version file is read for its version fields alone.
  Manifest version;
  // The same "assets" value would refuse a full manifest, since "skipped" is no object; here it is
  // passed over. The type of "version" itself is still checked, as the next call shows.
  EXPECT_TRUE(version.parseVersion(R"({"version":"5","assets":{"a":"skipped"}})"));
  EXPECT_EQ(version.getVersion(), "5");
  EXPECT_FALSE(version.parseVersion(R"({"version":5})"));
}

// A tree that keeps its folders open walks each once, yet never acts through one it removed
// itself: a folder removed and needed again is made anew, in the storage; a file never replaces a
// folder.
TEST_F(HotUpdateFilesTest, AKeptFolderThatTheTreeRemovedIsMadeAnew) {
  const std::string store = root + "/store/";
  std::filesystem::create_directories(store + ".update/a");
  // A folder with a file's name, which also makes "a/sub" exist before the first move. The removal
  // of "a" below takes it away, so it is created again for the last part of the test.
  std::filesystem::create_directories(store + "a/sub/in-the-way.txt");
  for (const char* name : {"one.txt", "two.txt", "in-the-way.txt"})
    std::ofstream(store + ".update/a/" + name) << name;
  gale::extension::StorageTree tree(store);
  tree.keepFolders();
  std::string error;
  // This first move makes the tree walk to "a/sub" and keep it open, which sets up the stale
  // folder that the second move must not use.
  ASSERT_TRUE(tree.move(".update/a/one.txt", "a/sub/one.txt", &error)) << error;
  ASSERT_TRUE(tree.remove("a"));
  // Moving through the kept folder would put the file into a directory that no longer has a name.
  // The checks go by path so that they would notice this.
  ASSERT_TRUE(tree.move(".update/a/two.txt", "a/sub/two.txt", &error)) << error;
  EXPECT_TRUE(std::filesystem::is_regular_file(store + "a/sub/two.txt"));
  EXPECT_FALSE(std::filesystem::exists(store + "a/sub/one.txt"));
  std::filesystem::create_directories(store + "a/sub/in-the-way.txt");
  EXPECT_FALSE(tree.move(".update/a/in-the-way.txt", "a/sub/in-the-way.txt", &error));
  EXPECT_NE(error.find("a folder is in the way"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_directory(store + "a/sub/in-the-way.txt"));
  // A refused move must leave its source in place as well as the folder in its way.
  EXPECT_TRUE(std::filesystem::is_regular_file(store + ".update/a/in-the-way.txt"));
}

TEST_F(HotUpdateFilesTest, DigestsOfFilesCompareInAnyCase) {
  std::ofstream(root + "/abc") << "abc";
  EXPECT_EQ(gale::extension::fileMd5(root + "/abc"), "9098b617171e5464c43a69093fed6963");
  // A file that cannot be read has the empty digest, and sameDigest refuses two empty ones, so two
  // missing files never pass as equal.
  EXPECT_EQ(gale::extension::fileMd5(root + "/missing"), "");
  EXPECT_TRUE(gale::extension::sameDigest("900150983CD24FB0D6963F7D28E17F72",
                                          "9098b617171e5464c43a69093fed6963"));
  EXPECT_FALSE(gale::extension::sameDigest("", ""));
  EXPECT_FALSE(gale::extension::sameDigest("9098b617171e5464c43a69093fed6963", "90ed2ecb2eff2718"));
}

TEST_F(HotUpdateFilesTest, ArchivesExtractIntoTheirFolder) {
  ZipWriter zip;
  zip.add("top.txt", "top");
  zip.add("sub/", "");
  zip.add("sub/deep.txt", "deep");
  zip.write(root + "/good.zip");
  std::string error;
  std::vector<gale::extension::ExtractedFile> written;
  // The empty braces take the default limits and the null pointer means there is no cancel flag;
  // `written` receives one record per extracted file, in archive order.
  ASSERT_TRUE(
      gale::extension::extractZip(root + "/good.zip", into(), &error, {}, nullptr, &written))
      << error;
  EXPECT_EQ(read(root + "/into/top.txt"), "top");
  EXPECT_EQ(read(root + "/into/sub/deep.txt"), "deep");
  ASSERT_EQ(written.size(), 2u) << "files, no folders";
  EXPECT_EQ(written[0].path, "top.txt");
  EXPECT_EQ(written[1].path, "sub/deep.txt");
  EXPECT_EQ(written[1].md5, gale::extension::textMd5("deep")) << "the digest of what was written";
  EXPECT_EQ(files(), (std::vector<std::string>{"good.zip", "into/sub/deep.txt", "into/top.txt"}))
      << "no temporary file left";
}

// Names an update keeps for itself (refused by the target), two entries of one name (letter case
// aside, as a file system that folds case would see them) and a name both a file and a folder:
// the whole archive fails before anything is written.
TEST_F(HotUpdateFilesTest, ReservedOrDuplicateEntriesFailTheArchiveBeforeAnythingIsWritten) {
  const struct {
    const char* what;
    std::vector<std::string> names;
    const char* says;
  } cases[] = {
      {"a reserved name", {"project.manifest"}, "has a reserved name"},
      {"a reserved folder", {"keep/", "keep/x.txt"}, "has a reserved name"},
      {"two entries of one name", {"a.txt", "a.txt"}, "two entries named \"a.txt\""},
      {"names differing only in case", {"dir/A.txt", "dir/a.TXT"}, "two entries named"},
      {"a folder entry twice", {"dir/", "Dir/"}, "two entries named"},
      {"a file that is a folder too", {"a", "A/b.txt"}, "both as a file and as a folder"},
  };
  gale::extension::ZipTarget target = into();
  target.refuse = [](const std::string& entry) {
    // The returned text is the reason for refusal and ends up in the error; an empty string
    // accepts the entry. compare() with position 0 copes with names shorter than five characters,
    // which simply do not match.
    return entry == "project.manifest" || entry.compare(0, 5, "keep/") == 0
               ? std::string("has a reserved name")
               : std::string();
  };
  for (const auto& c : cases) {
    ZipWriter zip;
    // A valid entry put ahead of the bad one: if extraction wrote while it was still checking,
    // this file would appear in the listing below.
    zip.add("first.txt", "written only if every entry passes");
    for (const std::string& name : c.names) zip.add(name, name.back() == '/' ? "" : "x");
    zip.write(root + "/refused.zip");
    std::string error;
    EXPECT_FALSE(gale::extension::extractZip(root + "/refused.zip", target, &error)) << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(files(), (std::vector<std::string>{"refused.zip"})) << c.what;
  }
}

// Links an earlier run, a tool or a user left in the extraction folder (to a folder outside, to a
// file outside, dangling) are removed where an entry goes, never entered or written through.
TEST_F(HotUpdateFilesTest, LinksInTheExtractionFolderAreRemovedNeverFollowed) {
  std::ofstream(root + "/outside/file.txt") << "outside";
  fs::create_directory_symlink(root + "/outside", root + "/into/folder");
  fs::create_symlink(root + "/outside/file.txt", root + "/into/file.txt");
  // Creating "dangling/x.txt" through this link would make the folder `nowhere` outside the
  // extraction folder, which the last check of the test rules out.
  fs::create_symlink(root + "/nowhere", root + "/into/dangling");
  fs::create_directories(root + "/into/deep");
  fs::create_directory_symlink(root + "/outside", root + "/into/deep/link");
  ZipWriter zip;
  zip.add("folder/through.txt", "inside");
  zip.add("file.txt", "replaced");
  zip.add("dangling/x.txt", "made inside");
  zip.add("deep/link/y.txt", "deep inside");
  zip.write(root + "/links.zip");
  std::string error;
  ASSERT_TRUE(gale::extension::extractZip(root + "/links.zip", into(), &error)) << error;
  // Since files() does not enter links, "into/folder/through.txt" can be listed only if a real
  // folder has taken the link's place.
  EXPECT_EQ(files(), (std::vector<std::string>{"into/dangling/x.txt", "into/deep/link/y.txt",
                                               "into/file.txt", "into/folder/through.txt",
                                               "links.zip", "outside/file.txt"}));
  EXPECT_EQ(read(root + "/outside/file.txt"), "outside");
  EXPECT_EQ(read(root + "/into/file.txt"), "replaced");
  EXPECT_FALSE(fs::exists(root + "/nowhere"));
}

TEST_F(HotUpdateFilesTest, AnEscapingEntryFailsTheArchiveBeforeAnythingIsWritten) {
  fs::create_symlink(root + "/outside", root + "/into/link");
  // The entry "link" has a harmless name and fails for its link mode alone.
  // "sub/../../escaped.txt" goes one folder down and two up, so it ends beside `into`.
  const struct {
    const char* name;
    bool symlink;
  } bad[] = {{"../escaped.txt", false},
             {"/tmp/absolute.txt", false},
             {"sub/../../escaped.txt", false},
             {"link", true},
             {"a\\b.txt", false}};
  for (const auto& entry : bad) {
    ZipWriter zip;
    zip.add("first.txt", "written only if every entry is safe");
    zip.add(entry.name, "x", entry.symlink);
    zip.write(root + "/bad.zip");
    std::string error;
    EXPECT_FALSE(gale::extension::extractZip(root + "/bad.zip", into(), &error)) << entry.name;
    EXPECT_NE(error.find("unsafe entry"), std::string::npos) << error;
    // The link made at the start is still there: a refused archive does not even clear links out
    // of the way.
    EXPECT_EQ(files(), (std::vector<std::string>{"bad.zip", "into/link"})) << entry.name;
  }
}

TEST_F(HotUpdateFilesTest, ContainmentFollowsLinks) {
  fs::create_symlink(root + "/outside", root + "/into/link");
  // The target need not exist yet. The last case shares the leading text "/into" with the folder,
  // so the comparison has to respect whole folder names.
  EXPECT_TRUE(gale::extension::isInsideFolder(root + "/into/", root + "/into/new/file"));
  EXPECT_FALSE(gale::extension::isInsideFolder(root + "/into/", root + "/into/link/file"));
  EXPECT_FALSE(gale::extension::isInsideFolder(root + "/into/", root + "/into/../outside/file"));
  EXPECT_FALSE(gale::extension::isInsideFolder(root + "/into/", root + "/intoo/file"));
}

TEST_F(HotUpdateFilesTest, DeflatedEntriesExtract) {
  ZipWriter zip;
  const std::string text(5000, 'a');
  zip.addDeflated("packed.txt", text);
  zip.write(root + "/deflated.zip");
  std::string error;
  ASSERT_TRUE(gale::extension::extractZip(root + "/deflated.zip", into(), &error)) << error;
  EXPECT_EQ(read(root + "/into/packed.txt"), text);
}

// Archives that must fail before anything is written, with small limits where the defaults would
// need large files; the last one meets the default ratio limit.
TEST_F(HotUpdateFilesTest, UnsupportedOrOversizedEntriesFailTheArchiveBeforeAnythingIsWritten) {
  using gale::extension::ZipLimits;
  // The first three values are the bytes allowed per entry, the bytes allowed per archive and the
  // greatest expansion ratio, as the expected messages show.
  const ZipLimits small{1000, 1500, 200, 1u << 20};
  const std::string zeros(8u << 20, '\0');  // 8 MiB of zeros deflate to about 8 KB
  // The fill functions capture nothing, so they convert to plain function pointers; the large
  // buffer is passed in for that reason, and only the ratio case uses it. The 1001-byte entry is
  // one over its limit, yet with the 34 bytes of first.txt it makes 1035, below the total of 1500,
  // so only the entry limit can trip.
  const struct {
    const char* what;
    void (*fill)(ZipWriter&, const std::string&);
    ZipLimits limits;
    const char* says;
  } cases[] = {
      {"bzip2", [](ZipWriter& z, const std::string&) { z.addStored("b.txt", 12, 0, "BZh9", 0, 4); },
       ZipLimits(), "unsupported method 12"},
      {"lzma", [](ZipWriter& z, const std::string&) { z.addStored("l.txt", 14, 0, "xx", 0, 2); },
       ZipLimits(), "unsupported method 14"},
      {"encrypted", [](ZipWriter& z, const std::string&) { z.addStored("e.txt", 0, 1, "x", 0, 1); },
       ZipLimits(), "encrypted"},
      {"entry size",
       [](ZipWriter& z, const std::string&) { z.add("big.txt", std::string(1001, 'b')); }, small,
       "more than 1000"},
      {"total size",
       [](ZipWriter& z, const std::string&) {
         // Each file is below 1000 bytes, but 34 + 800 + 800 = 1634 is above 1500, so only the
         // total can refuse this archive.
         z.add("one.txt", std::string(800, '1'));
         z.add("two.txt", std::string(800, '2'));
       },
       small, "more than 1500 bytes"},
      {"ratio", [](ZipWriter& z, const std::string& data) { z.addDeflated("zeros.bin", data); },
       ZipLimits(), "times, more than 200"},
  };
  for (const auto& c : cases) {
    ZipWriter zip;
    zip.add("first.txt", "written only if every entry passes");
    c.fill(zip, zeros);
    zip.write(root + "/refused.zip");
    std::string error;
    EXPECT_FALSE(gale::extension::extractZip(root + "/refused.zip", into(), &error, c.limits))
        << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(files(), (std::vector<std::string>{"refused.zip"})) << c.what;
  }
}

TEST_F(HotUpdateFilesTest, AnEntryWhoseDataGoesOnPastItsDeclaredSizeIsNotKept) {
  ZipWriter zip;
  // The header claims 10 bytes for 1 MiB of data, so checks of declared sizes pass and the excess
  // shows only while the entry is being inflated. Unlike the refusals before writing, this one has
  // to clean up after itself.
  zip.addDeflated("liar.bin", std::string(1u << 20, 'z'), 10);
  zip.write(root + "/liar.zip");
  std::string error;
  EXPECT_FALSE(gale::extension::extractZip(root + "/liar.zip", into(), &error));
  EXPECT_EQ(error, "cannot extract liar.bin from " + root + "/liar.zip");
  EXPECT_EQ(files(), (std::vector<std::string>{"liar.zip"}));
}

TEST_F(HotUpdateFilesTest, ACancelledExtractionFailsAndLeavesNoPartialFile) {
  ZipWriter zip;
  zip.add("a.txt", "a");
  zip.write(root + "/cancelled.zip");
  // Set before the call, so the result does not depend on how fast the archive extracts.
  std::atomic<bool> cancel{true};
  std::string error;
  EXPECT_FALSE(gale::extension::extractZip(root + "/cancelled.zip", into(), &error,
                                           gale::extension::ZipLimits(), &cancel));
  EXPECT_EQ(error, "the extraction was cancelled");
  EXPECT_EQ(files(), (std::vector<std::string>{"cancelled.zip"}));
}

TEST_F(HotUpdateFilesTest, ArchivesExtractOnTheWorkerAndReportOnTheMainThread) {
  ZipWriter good, bad;
  good.add("good.txt", "good");
  good.write(root + "/good.zip");
  bad.addStored("bad.txt", 12, 0, "BZh9", 0, 4);
  bad.write(root + "/bad.zip");
  const std::thread::id mainThread = std::this_thread::get_id();
  // Declared outside the extractor's block because the callbacks write to it by reference and the
  // test reads it after the extractor is gone.
  std::vector<std::string> results;
  {
    gale::extension::ArchiveExtractor extractor;
    for (const char* name : {"good", "bad"}) {
      // `name` is captured by value, since the loop variable has changed or ended by the time the
      // callback runs.
      extractor.extract(root + "/" + name + ".zip", into(),
                        [&, name](bool ok, const std::string& error,
                                  const std::vector<gale::extension::ExtractedFile>& files) {
                          EXPECT_EQ(std::this_thread::get_id(), mainThread);
                          // Packs the outcome into one string: name, success, whether an error
                          // text came, and the number of files. The good archive gives "good ok1",
                          // the bad one "bad failed: error0".
                          results.push_back(std::string(name) + (ok ? " ok" : " failed: ") +
                                            (error.empty() ? "" : "error") +
                                            std::to_string(files.size()));
                        });
    }
    // Both still count as pending however fast the worker is, because a request is finished only
    // when its callback has run, and that needs the main thread to be pumped.
    EXPECT_EQ(extractor.pending(), 2u);
    EXPECT_TRUE(results.empty());  // never on the caller's stack
    ASSERT_TRUE(test_support::pumpUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(extractor.pending(), 0u);
  }
  EXPECT_EQ(results, (std::vector<std::string>{"good ok1", "bad failed: error0"}));
  EXPECT_EQ(read(root + "/into/good.txt"), "good");
  gale::Director::destroyInstance();
}

TEST_F(HotUpdateFilesTest, ADeletedExtractorDeliversNothing) {
  ZipWriter zip;
  zip.add("a.txt", "a");
  zip.write(root + "/a.zip");
  int called = 0;
  {
    // Destroyed at the end of the block with its requests undelivered. The callbacks refer to
    // `called`, so a late one would be counted.
    gale::extension::ArchiveExtractor extractor;
    for (int i = 0; i < 3; ++i)
      extractor.extract(root + "/a.zip", into(),
                        [&](bool, const std::string&,
                            const std::vector<gale::extension::ExtractedFile>&) { ++called; });
  }
  // Twenty frames with a pause after each give a result still on its way the time and the occasion
  // to arrive; a check right after the block would prove little.
  for (int i = 0; i < 20; ++i) {
    test_support::updateLikeAFrame(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(called, 0);
  gale::Director::destroyInstance();
}

TEST(HotUpdatePaths, SearchPathsStayInsideTheManifestsFolderAndAreFew) {
  const std::string md5 = "9098b617171e5464c43a69093fed6963";
  // `paths` is inserted as raw JSON, so a case can hold values that are not strings. The 5 in the
  // first case does not refuse the manifest.
  auto manifest = [&](const std::string& paths) {
    return R"({"version":"1.0","assets":{"a.txt":{"md5":")" + md5 + R"("}},"searchPaths":)" +
           paths + "}";
  };
  const struct {
    std::string paths;
    bool loaded;
  } cases[] = {
      {R"(["res", "res/hd/", 5])", true},
      {R"(["../../../../etc"])", false},
      {R"(["/etc"])", false},
      {R"(["res/../.."])", false},
      {R"([""])", false},
      {R"(["a\\b"])", false},
  };
  for (const auto& c : cases) {
    Manifest m(manifest(c.paths), "/store");
    EXPECT_EQ(m.isLoaded(), c.loaded) << c.paths;
    if (!c.loaded) {
      EXPECT_TRUE(m.getSearchPaths().empty()) << c.paths;
    }
  }
  std::string many = "[";
  // Runs up to and including the limit, which makes one path too many. Cutting the text at its
  // last comma then leaves exactly the permitted number, so both sides of the limit are tested.
  for (size_t i = 0; i <= Manifest::kMaxSearchPaths; ++i)
    many += (i ? ",\"p" : "\"p") + std::to_string(i) + "\"";
  Manifest tooMany(manifest(many + "]"), "/store");
  EXPECT_FALSE(tooMany.isLoaded());
  const size_t comma = many.rfind(',');
  Manifest enough(manifest(many.substr(0, comma) + "]"), "/store");
  ASSERT_TRUE(enough.isLoaded());
  EXPECT_EQ(enough.getSearchPaths().size(), Manifest::kMaxSearchPaths);
  EXPECT_EQ(enough.getSearchPaths().front(), "/store/p0/");
}

}  // namespace
