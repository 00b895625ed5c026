#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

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

// The store's file has a name of the host's own: a link there, dangling or to another file, is
// replaced by the store and never written through.
TEST_F(LocalStorageTest, ALinkAtTheStoresNameIsReplacedNeverWrittenThrough) {
  const std::string outside = folder + "/outside.txt";
  std::ofstream(outside) << "the player's file";
  for (const std::string& target : {folder + "/made-through-the-link", outside}) {
    SCOPED_TRACE(target);
    fs::remove(path);
    fs::create_symlink(target, path);
    ASSERT_TRUE(gale::localStorageInit(path));
    EXPECT_TRUE(gale::localStorageSetItem("k", "v"));
    gale::localStorageFree();
    EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::regular);
  }
  EXPECT_FALSE(fs::exists(folder + "/made-through-the-link"));
  std::ifstream in(outside);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "the player's file");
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

// ---- A store whose folder or file this process may not write ----
//
// Tests run as root, for whom permissions refuse nothing. So each case runs in a child process
// that either mounts the folder read-only in a mount namespace of its own (the folder as a
// read-only disk shows it; nothing outside the child sees the mount) or gives up root for
// "nobody" (so permissions hold). The child reports "" when all went as expected, "skip: ..."
// when this system refuses the mount namespace, or what went wrong.

constexpr uid_t kNobody = 65534;

// Runs `body` in a child process, its result back through a pipe; the child is stopped by
// SIGALRM if it has not ended within a generous limit.
std::string inChild(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return std::string("pipe: ") + std::strerror(errno);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return std::string("fork: ") + std::strerror(errno);
  if (pid == 0) {
    close(fds[0]);
    alarm(120);
    const std::string result = body();
    size_t written = 0;
    while (written < result.size()) {
      const ssize_t n = write(fds[1], result.data() + written, result.size() - written);
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    std::fflush(nullptr);
    _exit(written == result.size() ? 0 : 1);
  }
  close(fds[1]);
  std::string result;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
    result.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    result += " (the child ended with status " + std::to_string(status) + ")";
  return result;
}

// In the child: `folder` read-only from here on, for this process alone.
std::string mountReadOnly(const std::string& folder) {
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
    return std::string("skip: this system refuses a private read-only mount: ") +
           std::strerror(errno);
  return "";
}

// In the child: no longer root (so permissions hold), when it was; `folder` must stay reachable.
std::string dropRoot(const std::string& folder) {
  if (geteuid() != 0) return "";
  if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
      setresuid(kNobody, kNobody, kNobody) != 0)
    return std::string("cannot become nobody: ") + std::strerror(errno);
  if (access(folder.c_str(), X_OK) != 0)
    return "skip: nobody cannot reach the test folder " + folder + " (set TMPDIR elsewhere)";
  return "";
}

// Runs `call` and checks that it logged exactly one line holding `expected`.
std::string logsOneLine(const char* name, const std::function<void()>& call,
                        const std::string& expected) {
  testing::internal::CaptureStdout();
  call();
  const std::string log = testing::internal::GetCapturedStdout();
  if (std::count(log.begin(), log.end(), '\n') != 1 || log.find(expected) == std::string::npos)
    return std::string(name) + " logged \"" + log + "\", expected one line with \"" + expected +
           "\"; ";
  return "";
}

std::string childGet(const std::string& key) {
  std::string value = "<untouched>";
  return gale::localStorageGetItem(key, &value) ? value : "<none>";
}

// What the game sees of a store it may not write: the saved items read back, and each write
// refused with one line saying what and why, its result false; nothing in the file changes.
std::string checkReadOnly(const std::string& path, const std::vector<std::string>& saved,
                          const std::string& why) {
  std::string problems;
  bool opened = false;
  problems += logsOneLine(
      "opening", [&] { opened = gale::localStorageInit(path); }, "\" is read-only (" + why);
  if (!opened) return problems + "the store did not open";
  for (const std::string& key : saved)
    if (childGet(key) != "before " + key) problems += key + " reads " + childGet(key) + "; ";
  if (childGet("never saved") != "<none>") problems += "an unsaved key was found; ";
  bool result = true;
  problems += logsOneLine(
      "setItem", [&] { result = gale::localStorageSetItem("kept", "after"); },
      "localStorage: cannot save \"kept\": the store is read-only (" + why);
  if (result) problems += "setItem reported success; ";
  problems += logsOneLine(
      "removeItem", [] { gale::localStorageRemoveItem("kept"); },
      "localStorage: cannot remove \"kept\": the store is read-only (");
  problems += logsOneLine(
      "clear", [] { gale::localStorageClear(); },
      "localStorage: cannot clear the store: the store is read-only (");
  for (const std::string& key : saved)
    if (childGet(key) != "before " + key)
      problems += "after the writes " + key + " reads " + childGet(key) + "; ";
  gale::localStorageFree();
  return problems;
}

enum class Contents { Saved, LogLeftByCrash, NoStore };
enum class ReadOnlyBy { Mount, Permissions };

struct ReadOnlyCase {
  const char* name;
  ReadOnlyBy by;
  mode_t folderMode;
  mode_t fileMode;
  Contents contents;
  const char* why;  // the start of the reason the log lines give
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.name; }

// The test folder and what it holds, owned by the user the child becomes.
void giveToNobody(const std::string& folder) {
  for (const auto& entry : fs::directory_iterator(folder))
    ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
}

class LocalStorageReadOnlyTest : public LocalStorageTest,
                                 public ::testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(LocalStorageReadOnlyTest, SavedItemsReadBackAndEachWriteIsRefusedWithALine) {
  const ReadOnlyCase& c = GetParam();
  std::vector<std::string> saved;
  if (c.contents != Contents::NoStore) {
    ASSERT_TRUE(gale::localStorageInit(path));
    ASSERT_TRUE(gale::localStorageSetItem("kept", "before kept"));
    saved.push_back("kept");
    gale::localStorageFree();
  }
  if (c.contents == Contents::LogLeftByCrash) {
    // A process that stored an item and ended without closing the store: the item is in the
    // write-ahead log only, beside its shared-memory file.
    const std::string crashed = inChild([&] {
      gale::localStorageInit(path);
      return gale::localStorageSetItem("late", "before late") ? "" : "the late item was refused";
    });
    ASSERT_EQ(crashed, "");
    ASSERT_TRUE(fs::exists(path + "-wal") && fs::file_size(path + "-wal") > 0);
    saved.push_back("late");
  }
  if (c.by == ReadOnlyBy::Permissions) {
    if (geteuid() == 0) giveToNobody(folder);
    if (fs::exists(path)) {
      ASSERT_EQ(chmod(path.c_str(), c.fileMode), 0);
    }
    ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
  }
  const std::string result = inChild([&] {
    const std::string ready = c.by == ReadOnlyBy::Mount ? mountReadOnly(folder) : dropRoot(folder);
    return ready.empty() ? checkReadOnly(path, saved, c.why) : ready;
  });
  if (result.rfind("skip: ", 0) == 0) GTEST_SKIP() << result;
  EXPECT_EQ(result, "") << c.name;

  // Writable again (a later run): everything works as before, nothing was lost.
  ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
  if (fs::exists(path)) {
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  }
  ASSERT_TRUE(gale::localStorageInit(path));
  for (const std::string& key : saved) EXPECT_EQ(get(key), "before " + key) << c.name;
  EXPECT_TRUE(gale::localStorageSetItem("kept", "after"));
  EXPECT_EQ(get("kept"), "after");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalStorageReadOnlyTest,
    ::testing::Values(ReadOnlyCase{"read-only disk", ReadOnlyBy::Mount, 0, 0, Contents::Saved,
                                   "its folder: Read-only file system"},
                      ReadOnlyCase{"read-only disk, a log left by a crash", ReadOnlyBy::Mount, 0, 0,
                                   Contents::LogLeftByCrash, "its folder: Read-only file system"},
                      ReadOnlyCase{"read-only disk, no store yet", ReadOnlyBy::Mount, 0, 0,
                                   Contents::NoStore, "its folder: Read-only file system"},
                      ReadOnlyCase{"read-only folder, writable file", ReadOnlyBy::Permissions, 0555,
                                   0600, Contents::Saved, "its folder: Permission denied"},
                      ReadOnlyCase{"writable folder, read-only file", ReadOnlyBy::Permissions, 0755,
                                   0400, Contents::Saved, "the file: Permission denied"},
                      ReadOnlyCase{"both read-only", ReadOnlyBy::Permissions, 0555, 0400,
                                   Contents::Saved, "its folder: Permission denied"},
                      ReadOnlyCase{"read-only folder, no store yet", ReadOnlyBy::Permissions, 0555,
                                   0, Contents::NoStore, "its folder: Permission denied"}),
    [](const ::testing::TestParamInfo<ReadOnlyCase>& param) {
      std::string name;
      for (const char* p = param.param.name; *p != '\0'; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

// A pipe under the store's name in a read-only folder: refused at once by the read-only
// opening too (SQLite would wait on it for ever), with a line.
TEST_F(LocalStorageTest, APipeInAReadOnlyFolderIsRefused) {
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  if (geteuid() == 0) giveToNobody(folder);
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  const std::string result = inChild([&] {
    std::string problems = dropRoot(folder);
    if (!problems.empty()) return problems;
    bool opened = true;
    problems += logsOneLine(
        "opening", [&] { opened = gale::localStorageInit(path); },
        "localStorage: cannot open \"" + path + "\" to read: ");
    if (opened || gale::localStorageIsOpen()) problems += "a pipe was opened as the store; ";
    if (gale::localStorageSetItem("k", "v")) problems += "setItem reported success; ";
    return problems;
  });
  ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
  if (result.rfind("skip: ", 0) == 0) GTEST_SKIP() << result;
  EXPECT_EQ(result, "");
}

// A disk remounted read-only after errors while the store is open to write: each write the disk
// refuses fails with one line saying what and why, and reading keeps working. The disk is an ext4
// image on a loop device, mounted in the child's own mount namespace and then aborted as ext4
// does on errors (a read-only bind mount cannot be made while the store holds files open to
// write).
TEST_F(LocalStorageTest, ADiskTurnedReadOnlyWhileOpenRefusesEachWriteWithALine) {
  const std::string image = folder + "/disk.img";
  const std::string disk = folder + "/disk";
  fs::create_directory(disk);
  const std::string result = inChild([&] {
    const std::string quiet = " >/dev/null 2>&1";
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("skip: this system refuses a private mount namespace: ") +
             std::strerror(errno);
    if (std::system(("truncate -s 8M " + image + " && mkfs.ext4 -q " + image + quiet).c_str()) !=
            0 ||
        std::system(("mount -o loop,errors=remount-ro " + image + " " + disk + quiet).c_str()) != 0)
      return std::string("skip: this system cannot mount an ext4 image on a loop device");
    const std::string store = disk + "/jsb.sqlite";
    std::string problems;
    if (!gale::localStorageInit(store) || !gale::localStorageSetItem("kept", "before"))
      problems += "the store did not open to write; ";
    if (std::system(("mount -o remount,abort " + disk + quiet).c_str()) != 0)
      problems += "the disk could not be aborted; ";
    bool saved = true;
    problems += logsOneLine(
        "setItem", [&] { saved = gale::localStorageSetItem("kept", "after"); },
        "localStorage: cannot save \"kept\": disk I/O error");
    if (saved) problems += "setItem reported success; ";
    problems += logsOneLine(
        "removeItem", [] { gale::localStorageRemoveItem("kept"); },
        "localStorage: cannot remove \"kept\": ");
    problems += logsOneLine(
        "clear", [] { gale::localStorageClear(); }, "localStorage: cannot clear the store: ");
    if (childGet("kept") != "before") problems += "kept reads " + childGet("kept") + "; ";
    gale::localStorageFree();
    std::system(("umount " + disk + quiet).c_str());
    return problems;
  });
  if (result.rfind("skip: ", 0) == 0) GTEST_SKIP() << result;
  EXPECT_EQ(result, "");
}

}  // namespace
