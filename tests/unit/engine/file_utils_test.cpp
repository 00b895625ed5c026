/*
 * Exercises FileUtils on real files: name resolution, reading and writing, folder handling, the
 * writable path, property lists and the shared instance. Tests on the fixture build a small tree
 * with put(), point their own FileUtils at it and compare full paths or contents, so expected
 * paths are mostly built as root plus a relative name. Steps within a test often depend on earlier
 * ones, because cached lookups, moved files and changed search paths carry over. The two tests at
 * the end work on the process-wide instance and its startup settings instead, and must put that
 * shared state back before they finish.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/FileUtils.h"

namespace {

namespace fs = std::filesystem;
using gale::FileUtils;

// A fresh folder under the system temp folder, removed afterwards, with a FileUtils whose
// resource root is that folder.
class FileUtilsTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer, and
  // pattern then holds the real name. The slash added to root lets the tests write root + "a.txt"
  // without a separator.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velquist-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern + "/";
    files.setDefaultResourceRootPath(root);
  }
  // remove_all deletes symbolic links themselves and does not follow them, so links made by a test
  // cannot lead it out of the folder.
  void TearDown() override { fs::remove_all(root); }

  // Makes missing parent folders first, since an ofstream cannot create them. An existing file is
  // emptied and rewritten, which lets a loop call this again for the same name.
  void put(const std::string& relative, const std::string& content) {
    fs::path path = fs::path(root) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  std::string root;
  // googletest builds a new fixture object for each test, so search paths, orders and cached names
  // set here do not reach the next test.
  FileUtils files;
};

// The same name is put in several places with different content, so the returned path shows which
// place won.
TEST_F(FileUtilsTest, ResolvesThroughSearchPathsThenResolutionOrdersThenRoot) {
  put("a.txt", "root");
  put("only-root.txt", "root");
  put("s1/a.txt", "s1");
  put("s2/a.txt", "s2");
  put("s2/c.txt", "s2");
  put("s2/hd/c.txt", "s2-hd");
  put("s2/hd/sub/d.txt", "s2-hd-sub");

  struct Case {
    std::vector<std::string> searchPaths;
    std::vector<std::string> orders;
    std::string name;
    std::string expected;  // relative to root; "" = not found
  };
  // For c.txt, s1 holds nothing, so s2 answers: with orders {"hd", ""} the hd variant is met first
  // and gives s2/hd/c.txt, while {"", "hd"} gives s2/c.txt. An order goes between the search path
  // and the whole relative name, so "hd/" with sub/d.txt gives s2/hd/sub/d.txt, not
  // s2/sub/hd/d.txt. only-root.txt is in neither search path and is found through the root.
  const Case cases[] = {
      {{"s1", "s2"}, {""}, "a.txt", "s1/a.txt"},
      {{"s2", "s1"}, {""}, "a.txt", "s2/a.txt"},
      {{root + "s2/"}, {""}, "a.txt", "s2/a.txt"},  // absolute search path
      {{"s1", "s2"}, {"hd", ""}, "c.txt", "s2/hd/c.txt"},
      {{"s1", "s2"}, {"", "hd"}, "c.txt", "s2/c.txt"},
      {{"s1", "s2"}, {"hd/"}, "sub/d.txt", "s2/hd/sub/d.txt"},
      {{"s1", "s2"}, {""}, "only-root.txt", "only-root.txt"},
      {{}, {""}, "a.txt", "a.txt"},
      {{"s1"}, {""}, "missing.txt", ""},
      {{"s1"}, {""}, "s2", ""},  // folders are not files
  };
  // One instance serves all the cases, so a result remembered from one must not answer the next:
  // a.txt is s1/a.txt in the first case and has to become s2/a.txt in the second.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    files.setSearchPaths(c.searchPaths);
    files.setSearchResolutionsOrder(c.orders);
    std::string full = files.fullPathForFilename(c.name);
    EXPECT_EQ(full, c.expected.empty() ? "" : root + c.expected);
    EXPECT_EQ(files.isFileExist(c.name), !c.expected.empty());
  }

  // Absolute names are used as they are.
  EXPECT_EQ(files.fullPathForFilename("/no/such/file"), "/no/such/file");
  // A non-empty full path is no proof of a file: the absolute name came back unchanged although
  // nothing is there. Only the existence check tells the two apart.
  EXPECT_FALSE(files.isFileExist("/no/such/file"));
  EXPECT_TRUE(files.isFileExist(root + "a.txt"));
}

TEST_F(FileUtilsTest, SearchPathsAreNormalisedWithoutDuplicatesAndClearTheCache) {
  put("s1/a.txt", "s1");
  put("s2/a.txt", "s2");
  // Three spellings of one folder collapse to a single entry, made absolute against the root and
  // ended with a slash.
  files.setSearchPaths({"s1", "s1/", "./s1"});
  EXPECT_EQ(files.getSearchPaths(), (std::vector<std::string>{root + "s1/"}));
  EXPECT_EQ(files.getStringFromFile("a.txt"), "s1");

  // The true puts s2 in front of s1. Adding s1 again afterwards neither repeats it nor moves it.
  files.addSearchPath("s2", true);
  files.addSearchPath("s1");  // already there
  EXPECT_EQ(files.getSearchPaths(), (std::vector<std::string>{root + "s2/", root + "s1/"}));
  EXPECT_EQ(files.getStringFromFile("a.txt"), "s2");  // cache cleared by the change

  // A cached name whose file disappeared is searched again.
  fs::remove(root + "s2/a.txt");
  // The read just before had resolved a.txt to s2/a.txt, and the file was then deleted behind the
  // instance's back. The remembered path has to be checked against the disk, or this read would
  // fail instead of falling through to s1.
  EXPECT_EQ(files.getStringFromFile("a.txt"), "s1");

  // The orders start as just the empty one, which stands for the search path itself; true puts
  // "hd" ahead of it, with a slash added.
  files.addSearchResolutionsOrder("hd", true);
  EXPECT_EQ(files.getSearchResolutionsOrder(), (std::vector<std::string>{"hd/", ""}));
  // The search path itself stays in the orders, last unless placed.
  files.setSearchResolutionsOrder({"hd", "sd/"});
  EXPECT_EQ(files.getSearchResolutionsOrder(), (std::vector<std::string>{"hd/", "sd/", ""}));
  EXPECT_EQ(files.getStringFromFile("a.txt"), "s1");
  // Here the empty order is given explicitly, so it keeps its first place and is not appended a
  // second time.
  files.setSearchResolutionsOrder({"", "hd"});
  EXPECT_EQ(files.getSearchResolutionsOrder(), (std::vector<std::string>{"", "hd/"}));
}

TEST_F(FileUtilsTest, ReadsAndWritesExactBytesAtomically) {
  // The length is passed because the text has a zero byte at index 1; built from the bare literal,
  // the string would end after "a". The other bytes would show any newline translation or
  // character conversion.
  const std::string binary("a\0b\xff\n\r\x01", 7);
  const std::string target = root + "out.bin";
  ASSERT_TRUE(files.writeStringToFile(binary, target));
  EXPECT_EQ(files.getStringFromFile(target), binary);
  gale::Data data = files.getDataFromFile("out.bin");
  ASSERT_EQ(data.getSize(), 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data.getBytes()), 7), binary);
  EXPECT_EQ(files.getFileSize("out.bin"), 7);

  gale::Data replacement;
  const unsigned char bytes[] = {1, 2, 3};
  replacement.copy(bytes, 3);
  ASSERT_TRUE(files.writeDataToFile(replacement, target));
  EXPECT_EQ(files.getFileSize(target), 3);
  // The list must hold the target alone, so a temporary file left beside it by either write would
  // fail the comparison.
  EXPECT_EQ(files.listFiles(root), (std::vector<std::string>{target}));  // no temporary left

  // Writing nothing is a success that empties the file. Its Data is null, just as for a missing
  // file, so only the size separates the two: 0 here, -1 for "missing" below.
  ASSERT_TRUE(files.writeStringToFile("", target));
  EXPECT_TRUE(files.getDataFromFile(target).isNull());
  EXPECT_EQ(files.getFileSize(target), 0);

  // A write does not create missing parent folders; it fails, as it does for an empty name.
  EXPECT_FALSE(files.writeStringToFile("x", root + "no/such/folder/file"));
  EXPECT_FALSE(files.writeStringToFile("x", ""));
  EXPECT_EQ(files.getStringFromFile("missing"), "");
  EXPECT_TRUE(files.getDataFromFile("missing").isNull());
  EXPECT_EQ(files.getFileSize("missing"), -1);
}

TEST_F(FileUtilsTest, ManagesFilesAndFolders) {
  const std::string deep = root + "a/b/c";
  EXPECT_TRUE(files.createDirectory(deep));
  EXPECT_TRUE(files.createDirectory(deep));  // already there
  EXPECT_TRUE(files.isDirectoryExist(deep));
  EXPECT_TRUE(files.isDirectoryExist("a/b"));  // relative: through the search
  EXPECT_FALSE(files.isDirectoryExist("a/x"));
  put("a/one.txt", "1");
  put("a/b/two.txt", "2");

  // Listings give full paths in sorted order, and folders end in a slash, which is how a caller
  // can tell them from files.
  EXPECT_EQ(files.listFiles("a"), (std::vector<std::string>{root + "a/b/", root + "a/one.txt"}));
  std::vector<std::string> all;
  files.listFilesRecursively(root + "a", &all);
  // A folder comes directly before its own contents, so a/b/ is followed by what it holds before
  // a/one.txt is reached.
  EXPECT_EQ(all, (std::vector<std::string>{root + "a/b/", root + "a/b/c/", root + "a/b/two.txt",
                                           root + "a/one.txt"}));
  files.listFilesRecursively(root + "a", nullptr);  // refused, no crash

  EXPECT_TRUE(files.renameFile(root + "a", "one.txt", "uno.txt"));
  EXPECT_TRUE(files.isFileExist("a/uno.txt"));
  EXPECT_TRUE(files.renameFile(root + "a/uno.txt", root + "a/b/uno.txt"));
  // The line before moved a/uno.txt into a/b, so the source no longer exists and the rename must
  // report failure.
  EXPECT_FALSE(files.renameFile(root + "a/uno.txt", root + "a/again.txt"));
  EXPECT_TRUE(files.removeFile(root + "a/b/uno.txt"));
  EXPECT_FALSE(files.removeFile(root + "a/b/uno.txt"));
  EXPECT_FALSE(files.removeFile(root + "a/b"));  // a folder is not a file

  // A symbolic link inside is removed, its target kept.
  put("keep/precious.txt", "keep");
  // The link lies inside the tree about to be removed, so a removal that descended through it
  // would delete keep/precious.txt.
  fs::create_directory_symlink(root + "keep", root + "a/b/link");
  EXPECT_TRUE(files.removeDirectory(root + "a"));
  EXPECT_FALSE(fs::exists(root + "a"));
  EXPECT_TRUE(fs::exists(root + "keep/precious.txt"));
  EXPECT_FALSE(files.removeDirectory(root + "a"));
  EXPECT_FALSE(files.removeDirectory("/"));
  EXPECT_FALSE(files.removeDirectory(""));
}

// A folder linked in from elsewhere (a cache moved to another disk): removing it by any spelling of
// its name removes the link and never what the folder it points to holds.
TEST_F(FileUtilsTest, RemovingALinkedFolderKeepsItsTarget) {
  // The spelling matters because a path ending in a slash is resolved through the link by the
  // system: "cache" names the link, "cache/" the folder it points to. The tree is rebuilt on each
  // pass, so each spelling starts with the link in place.
  for (const char* spelling : {"cache", "cache/", "cache//", "./cache/"}) {
    put("elsewhere/precious.txt", "keep");
    put("elsewhere/sub/deep.txt", "keep");
    fs::create_directory(root + "w");
    fs::create_directory_symlink(root + "elsewhere", root + "w/cache");
    EXPECT_TRUE(files.removeDirectory(root + "w/" + spelling)) << spelling;
    // symlink_status looks at the name itself. A plain exists(path) follows links, and would call
    // a dangling link missing even while it is still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root + "w/cache"))) << spelling;
    EXPECT_TRUE(fs::exists(root + "elsewhere/precious.txt")) << spelling;
    EXPECT_TRUE(fs::exists(root + "elsewhere/sub/deep.txt")) << spelling;
    fs::remove_all(root + "w");
  }
  // A link to a file, a dangling link and a file are no folders: refused and left.
  put("file.txt", "x");
  fs::create_symlink(root + "file.txt", root + "file-link");
  fs::create_symlink(root + "nowhere", root + "dangling");
  for (const char* name : {"file-link", "dangling", "file.txt"}) {
    EXPECT_FALSE(files.removeDirectory(root + name)) << name;
    EXPECT_TRUE(fs::exists(fs::symlink_status(root + name))) << name;
  }
}

// What lies under a name a game reads is not always a file: none of these may block or fill
// memory, and each read fails as a missing file does.
TEST_F(FileUtilsTest, ReadersRefuseNamesThatAreNoRegularFile) {
  // Opening a pipe for reading normally waits until a writer opens it, and none ever does here, so
  // a plain open would hang the test. /dev/zero has the opposite trouble: it opens at once and
  // never reaches an end.
  ASSERT_EQ(::mkfifo((root + "pipe.plist").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", root + "zero.png");
  {
    std::ofstream(root + "huge.fnt");
    // 20 shifted left by 30 is 21474836480, the size the message below must name. The limit there,
    // 268435456, is 256 times 1024 times 1024.
    fs::resize_file(root + "huge.fnt", std::uint64_t{20} << 30);  // sparse: no disk used
  }
  // The 20 GB file is refused from its size, not after a read the memory could not hold.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(files.getDataFromFile(root + "huge.fnt").isNull());
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                "it holds 21474836480 bytes, over the limit of 268435456"),
            std::string::npos);
  for (const std::string& name : std::vector<std::string>{"pipe.plist", "zero.png", "huge.fnt"}) {
    // The bare name goes through the search and the other is absolute, so both ways of reaching a
    // file must refuse it.
    for (const std::string& spelling : {name, root + name}) {
      EXPECT_TRUE(files.getDataFromFile(spelling).isNull()) << spelling;
      EXPECT_EQ(files.getStringFromFile(spelling), "") << spelling;
      EXPECT_TRUE(files.getValueMapFromFile(spelling).empty()) << spelling;
    }
  }
}

TEST_F(FileUtilsTest, PathHelpers) {
  struct Case {
    const char* path;
    const char* extension;
  };
  // The extension is lowercased and runs from the last dot of the last path component:
  // "archive.tar.gz" gives ".gz", and the dot in "dir.v2/file" does not count because it belongs
  // to a folder. A leading dot counts like any other, and a final dot gives just ".".
  const Case cases[] = {{"a/b/Image.PNG", ".png"}, {"archive.tar.gz", ".gz"}, {"noext", ""},
                        {"dir.v2/file", ""},       {".hidden", ".hidden"},    {"a/b.", "."}};
  for (const auto& c : cases) EXPECT_EQ(files.getFileExtension(c.path), c.extension) << c.path;

  // The name is joined to the folder of the second path, not to that path itself. An absolute name
  // ignores the second path, and one without a folder adds nothing.
  EXPECT_EQ(files.fullPathFromRelativeFile("b.png", "/res/maps/a.tmx"), "/res/maps/b.png");
  EXPECT_EQ(files.fullPathFromRelativeFile("/abs.png", "/res/a.tmx"), "/abs.png");
  EXPECT_EQ(files.fullPathFromRelativeFile("b.png", "a.tmx"), "b.png");
  EXPECT_TRUE(files.isAbsolutePath("/x"));
  EXPECT_FALSE(files.isAbsolutePath("x/y"));
  EXPECT_FALSE(files.isAbsolutePath(""));
}

// Environment variables changed for one test and restored after it.
class ScopedEnv {
 public:
  // A null value unsets the variable for the scope, which differs from setting it to an empty
  // string. The old value is copied before the change because the pointer getenv returns may not
  // survive a later setenv.
  ScopedEnv(const char* name, const char* value) : _name(name) {
    if (const char* old = std::getenv(name)) _old = old, _had = true;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  // _had separates a variable that was unset from one that was set but empty; restoring from _old
  // alone would turn the first into the second.
  ~ScopedEnv() { _had ? setenv(_name, _old.c_str(), 1) : unsetenv(_name); }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers pass string
  // literals.
  const char* _name;
  std::string _old;
  bool _had = false;
};

TEST_F(FileUtilsTest, WritablePathFollowsOverrideEnvironmentAndXdgRules) {
  const std::string home = root + "home";
  const std::string xdg = root + "xdg";
  const std::string forced = root + "forced";
  struct Case {
    const char* forced;  // null: variable unset
    const char* xdgValue;
    std::string expected;
  };
  // The explicit override wins even with XDG_DATA_HOME set. A relative XDG_DATA_HOME is ignored,
  // as the XDG rules ask, so the third case falls back to the folder under HOME.
  const Case cases[] = {
      {nullptr, nullptr, home + "/.local/share/velquist/"},
      {nullptr, xdg.c_str(), xdg + "/velquist/"},
      {nullptr, "relative/xdg", home + "/.local/share/velquist/"},
      {forced.c_str(), xdg.c_str(), forced + "/"},
  };
  ScopedEnv homeEnv("HOME", home.c_str());
  for (const auto& c : cases) {
    // Both variables are set or cleared in each pass, so values from the environment the tests run
    // in cannot change the result. They are declared before the FileUtils and therefore outlive
    // it.
    ScopedEnv forcedEnv("VELQUIST_WRITABLE_PATH", c.forced);
    ScopedEnv xdgEnv("XDG_DATA_HOME", c.xdgValue);
    // A new instance for each case, so a path worked out for an earlier one cannot answer.
    FileUtils fresh;
    std::string path = fresh.getWritablePath();
    EXPECT_EQ(path, c.expected);
    EXPECT_TRUE(fs::is_directory(path)) << path;  // created on demand
  }
  FileUtils overridden;
  overridden.setWritablePath(root + "chosen");
  EXPECT_EQ(overridden.getWritablePath(), root + "chosen/");
  EXPECT_TRUE(fs::is_directory(root + "chosen"));
}

// Four readers resolve and read a.txt while this thread swaps the search paths. Both folders hold
// the file, so whichever list is in force, the text must be "s1" or "s2"; an empty string would
// mean a lookup saw a state between two lists.
TEST_F(FileUtilsTest, ConcurrentReadsWhileSearchPathsChange) {
  put("s1/a.txt", "s1");
  put("s2/a.txt", "s2");
  files.setSearchPaths({"s1", "s2"});
  std::vector<std::thread> readers;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        std::string text = files.getStringFromFile("a.txt");
        if (text != "s1" && text != "s2") ++bad;
      }
    });
  }
  for (int i = 0; i < 300; ++i) {
    files.setSearchPaths(i % 2 ? std::vector<std::string>{"s1"} : std::vector<std::string>{"s2"});
  }
  // Joining comes before the check so that the count is final, and before the end of the scope
  // because the threads hold references to bad.
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST_F(FileUtilsTest, ValueMapsAndVectorsAsPropertyListFiles) {
  gale::ValueMap map;
  map["list"] = gale::Value(gale::ValueVector{gale::Value(1), gale::Value("two"),
                                              gale::Value(gale::ValueVector{gale::Value(true)})});
  map[""] = gale::Value(3.5);
  ASSERT_TRUE(files.writeToFile(map, root + "map.plist"));
  gale::ValueMap back = files.getValueMapFromFile("map.plist");
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back.at("").asDouble(), 3.5);
  // A reference into back, not a copy, so back has to stay alive and unchanged until the list has
  // been written out below.
  const gale::ValueVector& list = back.at("list").asValueVector();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].asString(), "two");
  EXPECT_TRUE(list[2].asValueVector()[0].asBool());

  ASSERT_TRUE(files.writeValueVectorToFile(list, root + "list.plist"));
  EXPECT_EQ(files.getValueVectorFromFile("list.plist").size(), 3u);

  testing::internal::CaptureStdout();
  // The other kind of top element, a malformed file and a missing one: empty results.
  EXPECT_TRUE(files.getValueMapFromFile("list.plist").empty());
  EXPECT_TRUE(files.getValueVectorFromFile("map.plist").empty());
  put("broken.plist", "<dict><key>a</key>");
  EXPECT_TRUE(files.getValueMapFromFile("broken.plist").empty());
  EXPECT_TRUE(files.getValueMapFromFile("missing.plist").empty());
  // A tree XML cannot carry writes nothing, and the old file stays.
  EXPECT_FALSE(
      files.writeValueMapToFile({{"bad", gale::Value(std::string(1, '\0'))}}, root + "map.plist"));
  const std::string log = testing::internal::GetCapturedStdout();
  // The refused write must leave the earlier map.plist readable with both of its entries.
  EXPECT_EQ(files.getValueMapFromFile("map.plist").size(), 2u);
  EXPECT_NE(log.find("\"list.plist\" holds no dictionary"), std::string::npos) << log;
  EXPECT_NE(log.find("\"map.plist\" holds no array"), std::string::npos) << log;
  EXPECT_NE(log.find("\"broken.plist\" is not a readable property list"), std::string::npos);
  EXPECT_EQ(log.find("missing.plist"), std::string::npos) << "popup notify is off by default";

  // From memory: only the given bytes are read.
  const std::string text = "<dict><key>k</key><integer>4</integer></dict>trailing junk";
  // The document is the first 45 characters. The trailing text would not parse as part of it, so
  // the length has to be respected.
  const int documentSize = static_cast<int>(text.find("trailing"));
  ASSERT_EQ(files.getValueMapFromData(text.data(), documentSize).count("k"), 1u);
  EXPECT_EQ(files.getValueMapFromData(text.data(), documentSize).at("k").asInt(), 4);
  // A negative size and a null pointer both give an empty map rather than a read.
  EXPECT_TRUE(files.getValueMapFromData(text.data(), -3).empty());
  EXPECT_TRUE(files.getValueMapFromData(nullptr, 10).empty());
}

TEST_F(FileUtilsTest, FilenameLookupRenamesBeforeTheSearch) {
  put("art/real.png", "pixels");
  put("lookup.plist",
      "<plist><dict><key>filenames</key><dict><key>logo.png</key><string>art/real.png</string>"
      "<key>odd</key><integer>1</integer></dict></dict></plist>");
  // Asking before the lookup is loaded also checks that this failed search does not stick: the
  // same name must resolve once the table is in.
  EXPECT_EQ(files.fullPathForFilename("logo.png"), "");
  files.loadFilenameLookupDictionaryFromFile("lookup.plist");
  EXPECT_EQ(files.fullPathForFilename("logo.png"), root + "art/real.png");
  EXPECT_EQ(files.getStringFromFile("logo.png"), "pixels");
  EXPECT_EQ(files.fullPathForFilename("odd"), "");  // not a string: skipped

  testing::internal::CaptureStdout();
  files.loadFilenameLookupDictionaryFromFile("missing.plist");
  const std::string log = testing::internal::GetCapturedStdout();
  // A failed load does not keep the previous table. logo.png had already been resolved, so its
  // remembered path must go as well.
  EXPECT_EQ(files.fullPathForFilename("logo.png"), "");  // the lookup was emptied (cache too)
  EXPECT_NE(log.find("no \"filenames\" dictionary in \"missing.plist\""), std::string::npos);
}

// Three different readers each report their missing name once, in call order. The existence check
// stays silent even with the setting on, and the last read is silent because it is off again.
// Comparing the whole output catches any extra line.
TEST_F(FileUtilsTest, PopupNotifyNamesEachMissingRead) {
  EXPECT_FALSE(files.isPopupNotify());
  files.setPopupNotify(true);
  testing::internal::CaptureStdout();
  files.getStringFromFile("nope.txt");
  files.getDataFromFile("nope.bin");
  files.getValueMapFromFile("nope.plist");
  files.isFileExist("exists-is-not-a-read.txt");
  files.setPopupNotify(false);
  files.getStringFromFile("quiet.txt");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "FileUtils: cannot find \"nope.txt\"\nFileUtils: cannot find \"nope.bin\"\n"
            "FileUtils: cannot find \"nope.plist\"\n");
}

TEST_F(FileUtilsTest, SizesBeyondTwoGigabytes) {
  const std::string path = root + "sparse.bin";
  { std::ofstream out(path, std::ios::binary); }
  fs::resize_file(path, 3'000'000'000ULL);  // sparse: no disk space used
  // 3000000000 is above 2147483647, the largest signed 32-bit value, so a size that passed through
  // an int would come back wrong.
  EXPECT_EQ(files.getFileSize(path), 3'000'000'000L);
}

TEST(FileUtilsInstance, NewInstancesTakeTheStartupSettings) {
  std::string pattern = (fs::temp_directory_path() / "velquist-startup-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string game = pattern + "/game/";
  fs::create_directories(game + "lib");
  std::ofstream(game + "lib/x.js") << "x";

  FileUtils::StartupSettings settings;
  settings.defaultResourceRootPath = game;
  settings.searchPaths = {game, game + "lib"};
  settings.writablePath = pattern + "/saves";
  FileUtils::setStartupSettings(settings);
  FileUtils* first = FileUtils::getInstance();
  EXPECT_EQ(first->fullPathForFilename("x.js"), game + "lib/x.js");
  // Emptying the first instance's paths shows that the next one takes its list from the startup
  // settings and not from its predecessor.
  first->setSearchPaths({});
  EXPECT_EQ(FileUtils::existingInstance(), first);
  // A null delegate drops the current instance, so first must not be used from here on.
  FileUtils::setDelegate(nullptr);
  EXPECT_EQ(FileUtils::existingInstance(), nullptr);
  FileUtils* fresh = FileUtils::getInstance();
  EXPECT_EQ(fresh->getSearchPaths(), (std::vector<std::string>{game, game + "lib/"}));
  EXPECT_EQ(fresh->getWritablePath(), pattern + "/saves/");
  EXPECT_EQ(fresh->fullPathForFilename("x.js"), game + "lib/x.js");

  // The startup settings are shared by the whole process and point into the folder removed below.
  // They are reset first, so instances made by later tests do not start with them.
  FileUtils::setStartupSettings(FileUtils::StartupSettings());
  FileUtils::destroyInstance();
  fs::remove_all(pattern);
}

TEST(FileUtilsInstance, SingletonAndDelegate) {
  FileUtils* first = FileUtils::getInstance();
  EXPECT_EQ(FileUtils::getInstance(), first);
  // Setting the current instance again must not release it, or the next line would compare against
  // a destroyed object.
  FileUtils::setDelegate(first);  // same instance: nothing happens
  EXPECT_EQ(FileUtils::getInstance(), first);
  // The test never deletes this object: setDelegate hands it over, and destroyInstance ends its
  // use.
  auto* replacement = new FileUtils();
  FileUtils::setDelegate(replacement);
  EXPECT_EQ(FileUtils::getInstance(), replacement);
  FileUtils::destroyInstance();
  // After destruction the next request makes a new instance, which the last line removes again so
  // that none is left for other tests.
  EXPECT_NE(FileUtils::getInstance(), nullptr);
  FileUtils::destroyInstance();
}

}  // namespace
