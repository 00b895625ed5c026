#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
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
  for (const Item& item : items) EXPECT_TRUE(gale::localStorageSetItem(item.key, item.value));
  EXPECT_TRUE(gale::localStorageSetItem("plain", "replaced"));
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
  EXPECT_FALSE(gale::localStorageSetItem("k", "v"));  // closed: nothing is stored
  EXPECT_EQ(get("k"), "<none>");
}

// A database another program changed: triggers that loop without end on every statement the
// store runs. Each call gives up at its step budget with one log line, and the store stays usable.
TEST_F(LocalStorageTest, EveryStatementStopsAtItsBudget) {
  ASSERT_TRUE(gale::localStorageInit(path));
  gale::localStorageSetItem("kept", "before");
  gale::localStorageFree();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  const char* endless =
      "(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n)";
  for (const char* event : {"INSERT", "DELETE"}) {
    const std::string sql = std::string("CREATE TRIGGER endless_") + event + " BEFORE " + event +
                            " ON data BEGIN SELECT " + endless + "; END";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  sqlite3_close(db);

  ASSERT_TRUE(gale::localStorageInit(path));
  struct Call {
    const char* name;
    std::function<void()> run;
  } calls[] = {
      {"setItem", [] { EXPECT_FALSE(gale::localStorageSetItem("k", "v")); }},
      {"removeItem", [] { gale::localStorageRemoveItem("kept"); }},
      {"clear", [] { gale::localStorageClear(); }},
  };
  for (const Call& call : calls) {
    const auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStdout();
    call.run();
    const std::string log = testing::internal::GetCapturedStdout();
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << call.name << ": " << log;
    EXPECT_NE(log.find("ran past its budget of 50000000 steps"), std::string::npos)
        << call.name << ": " << log;
    // Without the budget the statement would never end; a call takes about a second here, and
    // the bound leaves room for a sanitizer build on a loaded machine.
    EXPECT_LT(seconds.count(), 30.0) << call.name;
  }
  // Nothing was changed, and reading still works.
  EXPECT_EQ(get("kept"), "before");
  EXPECT_EQ(get("k"), "<none>");
  gale::localStorageFree();

  // The table replaced by a view whose value is counted without end: reading gives up too.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         (std::string("DROP TABLE data; CREATE VIEW data(key, value) AS SELECT "
                                      "'kept', ") +
                          endless +
                          "; CREATE TRIGGER put INSTEAD OF INSERT "
                          "ON data BEGIN SELECT 1; END; CREATE TRIGGER take INSTEAD OF DELETE ON "
                          "data BEGIN SELECT 1; END")
                             .c_str(),
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  ASSERT_TRUE(gale::localStorageInit(path));
  testing::internal::CaptureStdout();
  EXPECT_EQ(get("kept"), "<none>");
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("cannot read an item: the statement ran past its budget"), std::string::npos)
      << log;
}

}  // namespace
