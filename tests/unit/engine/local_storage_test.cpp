#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "engine/storage/LocalStorage.h"

namespace {

namespace fs = std::filesystem;

class LocalStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velquist-storage-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    path = folder + "/jsb.sqlite";
  }
  void TearDown() override {
    gale::localStorageFree();
    fs::remove_all(folder);
  }
  std::string get(const std::string& key) {
    std::string value = "<untouched>";
    return gale::localStorageGetItem(key, &value) ? value : "<none>";
  }
  std::string folder;
  std::string path;
};

TEST_F(LocalStorageTest, KeepsAnyTextWholeAcrossReopening) {
  ASSERT_TRUE(gale::localStorageInit(path));
  const std::string nul("a\0b", 3);
  const std::string tricky = "'); DROP TABLE data; --\"\\";
  const std::string big(100000, 'x');
  struct Item {
    std::string key;
    std::string value;
  };
  const Item items[] = {{"plain", "value"},
                        {nul, nul + "tail"},
                        {tricky, tricky},
                        {"", "empty key"},
                        {"empty", ""},
                        {"big", big},
                        {"\xe2\x98\xba", "\xf0\x9f\x98\x80"}};
  for (const Item& item : items) gale::localStorageSetItem(item.key, item.value);
  gale::localStorageSetItem("plain", "replaced");
  gale::localStorageFree();
  EXPECT_FALSE(gale::localStorageIsOpen());
  EXPECT_EQ(get("plain"), "<none>");  // closed: nothing found

  ASSERT_TRUE(gale::localStorageInit(path));
  EXPECT_EQ(get("plain"), "replaced");
  for (size_t i = 1; i < sizeof items / sizeof items[0]; ++i)
    EXPECT_EQ(get(items[i].key), items[i].value) << i;
  EXPECT_EQ(get(std::string("a")), "<none>");  // the NUL key is not cut at the NUL
  gale::localStorageRemoveItem(nul);
  EXPECT_EQ(get(nul), "<none>");
  EXPECT_EQ(get("big"), big);
  gale::localStorageClear();
  EXPECT_EQ(get("big"), "<none>");
  EXPECT_EQ(get(""), "<none>");
}

TEST_F(LocalStorageTest, TheFileIsPrivateAndBadPathsAreRefused) {
  ASSERT_TRUE(gale::localStorageInit(path));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(gale::localStorageInit(path));  // the same file again: still open
  EXPECT_TRUE(gale::localStorageIsOpen());

  testing::internal::CaptureStdout();
  EXPECT_FALSE(gale::localStorageInit(folder + "/no/such/folder/jsb.sqlite"));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("localStorage: cannot create"), std::string::npos) << log;
  EXPECT_FALSE(gale::localStorageIsOpen());
  gale::localStorageSetItem("k", "v");  // closed: nothing happens
  EXPECT_EQ(get("k"), "<none>");
}

}  // namespace
