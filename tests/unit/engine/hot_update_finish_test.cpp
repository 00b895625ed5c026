// The finish of a hot update: a child process killed at each of its steps (and at each step of
// the completion after it) leaves a storage that the next completion makes whole in the new
// version; journals that are damaged, no longer match their storage, or cannot be completed now;
// a writable folder that moved; a full disk after the first move; the storage lock between
// holders, through a link, after a killed holder, and on a read-only disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "engine/extensions/AssetFiles.h"
#include "engine/extensions/UpdateFinish.h"
#include "engine/platform/FileUtils.h"

namespace {

namespace fs = std::filesystem;
using gale::extension::beginFinish;
using gale::extension::completePendingFinish;
using gale::extension::completeUnfinishedUpdates;
using gale::extension::finishJournalPath;
using gale::extension::finishPointerPath;
using gale::extension::FinishRecord;
using gale::extension::FinishStep;
using gale::extension::StorageLock;

constexpr int kFiles = 5;

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string manifestOf(const std::string& version) {
  return "{\"version\": \"" + version + "\", \"assets\": {}}";
}

bool standing(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

std::atomic<int> stepsLeft{-1};

// Dies (as a kill would stop it) when the chosen number of steps has been reached.
void dieAtStep(FinishStep, const std::string&) {
  if (stepsLeft.fetch_sub(1) == 1) ::_exit(9);
}

// Runs `work` in a child and gives its exit status (-1 when it did not exit).
int inChild(const std::function<int()>& work) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) ::_exit(work());
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In a child: a private mount namespace in which `mountIt` can change what this process sees.
bool privateMounts() {
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}
constexpr int kNoMount = 77;

class UpdateFinish : public ::testing::Test {
 public:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("velquist-finish-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    useWritable(root / "writable");
    storage = (root / "store").string() + "/";
  }
  void TearDown() override {
    gale::extension::setFinishStepHook(nullptr);
    fs::remove_all(root);
  }

  void useWritable(const fs::path& folder) {
    fs::create_directories(folder);
    gale::FileUtils::getInstance()->setWritablePath(folder.string() + "/");
  }

  // Version 1 in place (nothing for the storage's first update), version 2 verified in .update/,
  // and the record of its finish.
  FinishRecord stage(bool firstUpdate = false) {
    fs::remove_all(storage);
    FinishRecord record;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "a/f" + std::to_string(i) + ".txt";
      if (!firstUpdate) writeText(storage + name, "version 1");
      writeText(storage + ".update/" + name, "version 2");
      record.moves.push_back({name, gale::extension::textMd5("version 2"), name});
    }
    if (!firstUpdate) writeText(storage + "project.manifest", manifestOf("1"));
    record.manifest = manifestOf("2");
    return record;
  }

  // The finish of `record`, in a child that dies after `steps` of its steps; true when it died
  // there.
  bool finishKilledAfter(int steps, const FinishRecord& record) {
    return killedAfter(steps, [&] {
      std::string error;
      std::string version;
      StorageLock lock = StorageLock::tryTake(storage, &error);
      if (lock.held() && beginFinish(storage, record, &error))
        completePendingFinish(storage, &version, &error);
    });
  }

  // Runs `work` in a child that dies after `steps` steps of a finish; true when it died there.
  template <typename Work>
  bool killedAfter(int steps, Work work) {
    return inChild([&] {
             stepsLeft = steps;
             gale::extension::setFinishStepHook(dieAtStep);
             work();
             return 0;
           }) == 9;
  }

  // Every file and the manifest of one version, and nothing of the finish left.
  void expectWhole(const std::string& version) {
    for (int i = 0; i < kFiles; ++i)
      EXPECT_EQ(readText(storage + "a/f" + std::to_string(i) + ".txt"), "version " + version);
    EXPECT_EQ(readText(storage + "project.manifest"), manifestOf(version));
    EXPECT_FALSE(standing(finishJournalPath(storage)));
    EXPECT_FALSE(standing(finishPointerPath(storage)));
    EXPECT_FALSE(standing(storage + ".update"));
    EXPECT_FALSE(standing(storage + ".update.manifest"));
  }

  // A journal as a finish writes it, for `record` over the storage's current manifest.
  void writeJournal(const FinishRecord& record, const std::string& replaces) {
    std::string moves;
    for (const gale::extension::FinishMove& move : record.moves)
      moves += std::string(moves.empty() ? "" : ", ") + "{\"file\": \"" + move.file +
               "\", \"md5\": \"" + move.md5 + "\", \"asset\": \"" + move.asset + "\"}";
    std::string manifest;
    for (char c : record.manifest) manifest += c == '"' ? std::string("\\\"") : std::string(1, c);
    writeText(finishJournalPath(storage), "{\"replaces\": \"" + replaces + "\", \"digest\": \"" +
                                              gale::extension::textMd5(record.manifest) +
                                              "\", \"moves\": [" + moves + "], \"manifest\": \"" +
                                              manifest + "\"}");
    writePointer();
  }

  void writePointer() {
    writeText(finishPointerPath(storage), "{\"storage\": \"" + storage + "\"}");
  }

  fs::path root;
  std::string storage;
};

TEST_F(UpdateFinish, AKillAtEveryStepIsCompletedByTheNextStartEvenWhenThatOneIsKilledToo) {
  // The steps: the journal, each move, the manifest, the journal's removal.
  const int steps = kFiles + 3;
  for (int kill = 1; kill <= steps; ++kill) {
    SCOPED_TRACE("killed after step " + std::to_string(kill));
    const FinishRecord record = stage();
    ASSERT_TRUE(finishKilledAfter(kill, record));
    // The start after it is killed too, one step into its completion (when it has one left).
    killedAfter(1, [] { completeUnfinishedUpdates(); });
    completeUnfinishedUpdates();
    completeUnfinishedUpdates();
    expectWhole("2");
  }
}

TEST_F(UpdateFinish, AManagerCompletesTheJournalOfItsStorage) {
  const FinishRecord record = stage();
  ASSERT_TRUE(finishKilledAfter(3, record));
  std::string version;
  std::string error;
  ASSERT_TRUE(completePendingFinish(storage, &version, &error)) << error;
  EXPECT_EQ(version, "2");
  EXPECT_FALSE(standing(finishPointerPath(storage))) << "the manager's own writable folder";
  expectWhole("2");
  version = "unchanged";
  ASSERT_TRUE(completePendingFinish(storage, &version, &error));
  EXPECT_EQ(version, "") << "nothing left to complete";
}

// A journal that cannot be trusted over its storage is removed with a line, and nothing of the
// storage, nor outside it, changes: the old version stays whole.
TEST_F(UpdateFinish, AJournalThatDoesNotMatchItsStorageIsRemovedWithALineAndChangesNothing) {
  const std::string v1 = gale::extension::textMd5(manifestOf("1"));
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  struct Case {
    const char* name;
    std::function<void(UpdateFinish*, FinishRecord&)> write;
  };
  const Case cases[] = {
      {"empty",
       [](UpdateFinish* t, FinishRecord&) {
         writeText(finishJournalPath(t->storage), "");
         t->writePointer();
       }},
      {"cut short",
       [&](UpdateFinish* t, FinishRecord& r) {
         t->writeJournal(r, v1);
         const std::string text = readText(finishJournalPath(t->storage));
         writeText(finishJournalPath(t->storage), text.substr(0, text.size() / 2));
       }},
      {"not JSON",
       [](UpdateFinish* t, FinishRecord&) {
         writeText(finishJournalPath(t->storage), "moves: everything");
         t->writePointer();
       }},
      {"nested 200,000 arrays deep",
       [&](UpdateFinish* t, FinishRecord&) {
         writeText(finishJournalPath(t->storage), deep);
         t->writePointer();
       }},
      {"wrong types",
       [](UpdateFinish* t, FinishRecord&) {
         writeText(finishJournalPath(t->storage),
                   "{\"replaces\": 1, \"digest\": [], \"moves\": {}, \"manifest\": null}");
         t->writePointer();
       }},
      {"a move out of the storage",
       [&](UpdateFinish* t, FinishRecord& r) {
         r.moves.push_back({"../outside.txt", "", "../outside.txt"});
         t->writeJournal(r, v1);
       }},
      {"an absolute move",
       [&](UpdateFinish* t, FinishRecord& r) {
         const std::string outside = (t->root / "outside.txt").string();
         r.moves.push_back({outside, "", outside});
         t->writeJournal(r, v1);
       }},
      {"a garbage manifest",
       [&](UpdateFinish* t, FinishRecord& r) {
         r.manifest = "garbage";
         t->writeJournal(r, v1);
       }},
      {"an empty manifest",
       [&](UpdateFinish* t, FinishRecord& r) {
         r.manifest = "";
         t->writeJournal(r, v1);
       }},
      {"a manifest that does not match its digest",
       [&](UpdateFinish* t, FinishRecord& r) {
         t->writeJournal(r, v1);
         std::string text = readText(finishJournalPath(t->storage));
         text.replace(text.find("\\\"2\\\""), 5, "\\\"9\\\"");
         writeText(finishJournalPath(t->storage), text);
       }},
      {"an older version",
       [&](UpdateFinish* t, FinishRecord& r) {
         r.manifest = manifestOf("0");
         t->writeJournal(r, v1);
       }},
      {"a storage that has moved on",
       [](UpdateFinish* t, FinishRecord& r) {
         t->writeJournal(r, gale::extension::textMd5(manifestOf("0.5")));
       }},
      {"a download folder replaced by a link",
       [&](UpdateFinish* t, FinishRecord& r) {
         t->writeJournal(r, v1);
         fs::rename(t->storage + ".update", t->root / "elsewhere");
         fs::create_directory_symlink(t->root / "elsewhere", t->storage + ".update");
       }},
  };
  writeText(root / "outside.txt", "outside");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root / "elsewhere");
    FinishRecord record = stage();
    c.write(this, record);
    testing::internal::CaptureStdout();
    completeUnfinishedUpdates();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("is abandoned"), std::string::npos) << log;
    expectWhole("1");
    EXPECT_EQ(readText(root / "outside.txt"), "outside");
    if (standing(root / "elsewhere")) {
      EXPECT_EQ(readText(root / "elsewhere/a/f0.txt"), "version 2") << "a link is never followed";
    }
  }
}

// A verified file replaced by a link after the journal was written: the link is removed, never
// moved into the storage, and the rest of the finish goes on.
TEST_F(UpdateFinish, ALinkInTheDownloadFolderIsNeverMovedIntoTheStorage) {
  writeText(root / "outside.txt", "outside");
  const FinishRecord record = stage();
  ASSERT_TRUE(finishKilledAfter(1, record));
  fs::remove(storage + ".update/a/f2.txt");
  fs::create_symlink(root / "outside.txt", storage + ".update/a/f2.txt");
  completeUnfinishedUpdates();
  EXPECT_EQ(fs::symlink_status(storage + "a/f2.txt").type(), fs::file_type::regular);
  EXPECT_EQ(readText(storage + "a/f1.txt"), "version 2");
  EXPECT_EQ(readText(root / "outside.txt"), "outside");
  EXPECT_FALSE(standing(finishJournalPath(storage)));
}

// One storage reached by two writable folders: the journal lives with the storage, so the second
// folder's manager completes it, and the first folder's next start neither replays it over the
// newer version nor keeps its pointer.
TEST_F(UpdateFinish, AJournalIsCompletedOnceWhateverWritableFolderReachesItsStorage) {
  const FinishRecord record = stage();
  ASSERT_TRUE(finishKilledAfter(3, record));
  useWritable(root / "other-writable");
  std::string version;
  std::string error;
  ASSERT_TRUE(completePendingFinish(storage, &version, &error)) << error;
  EXPECT_EQ(version, "2");
  // The other instance updates the storage further.
  for (int i = 0; i < kFiles; ++i)
    writeText(storage + "a/f" + std::to_string(i) + ".txt", "version 3");
  writeText(storage + "project.manifest", manifestOf("3"));
  useWritable(root / "writable");
  completeUnfinishedUpdates();
  expectWhole("3");
}

// A portable install or a restored profile: the writable folder, with the storage inside it, is
// moved after a killed finish; the next start still finds and completes it.
TEST_F(UpdateFinish, AWritableFolderMovedAfterAKilledFinishStillCompletesIt) {
  storage = (root / "writable/store").string() + "/";
  const FinishRecord record = stage();
  ASSERT_TRUE(finishKilledAfter(3, record));
  fs::rename(root / "writable", root / "moved");
  useWritable(root / "moved");
  storage = (root / "moved/store").string() + "/";
  completeUnfinishedUpdates();
  expectWhole("2");
}

// What stands in the way of a journal costs a line per start and is tried again; once the
// obstacle is gone the next start completes it. What stands at the update's own names is removed,
// never followed.
TEST_F(UpdateFinish, AJournalThatCannotBeCompletedNowWaitsForItsObstacleAndOwnNamesAreCleared) {
  const FinishRecord record = stage();
  ASSERT_TRUE(finishKilledAfter(1, record));
  fs::remove(storage + "a/f3.txt");
  fs::create_directories(storage + "a/f3.txt/in-the-way");
  for (int start = 0; start < 2; ++start) {
    testing::internal::CaptureStdout();
    completeUnfinishedUpdates();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("cannot be finished now"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_TRUE(standing(finishJournalPath(storage)));
  }
  fs::remove_all(storage + "a/f3.txt");
  completeUnfinishedUpdates();
  expectWhole("2");

  // A folder at the journal's and the manifest copy's names, the pointer folder a link to a
  // folder holding a file named like a pointer, then a plain file.
  writeText(root / "target/" / fs::path(finishPointerPath(storage)).filename(), "keep");
  for (const char* pointers : {"link", "file"}) {
    SCOPED_TRACE(pointers);
    const FinishRecord next = stage();
    fs::create_directories(finishJournalPath(storage) + "/x");
    fs::create_directories(storage + ".update.manifest/x");
    const fs::path folder = root / "writable/.unfinished-updates";
    fs::remove_all(folder);
    if (std::string(pointers) == "link")
      fs::create_directory_symlink(root / "target", folder);
    else
      writeText(folder, "not a folder");
    completeUnfinishedUpdates();
    ASSERT_TRUE(finishKilledAfter(2, next));
    EXPECT_EQ(readText(root / "target/" / fs::path(finishPointerPath(storage)).filename()), "keep");
    completeUnfinishedUpdates();
    expectWhole("2");
  }
}

// A full disk after any step of a storage's first update (its moves free nothing): the rest of the
// finish needs no new space. A small disk of its own where the system allows one, else a file-size
// limit of nothing, which fails every write as a full disk does.
TEST_F(UpdateFinish, AKilledFinishIsCompletedOnAFullDisk) {
  const int status = inChild([this] {
    const fs::path disk = root / "disk";
    fs::create_directories(disk);
    const bool small = privateMounts() &&
                       ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=512k,nr_inodes=256") == 0;
    if (!small) std::printf("no small disk here: a file-size limit fails the writes instead\n");
    ::signal(SIGXFSZ, SIG_IGN);
    useWritable(disk / "writable");
    storage = (disk / "store").string() + "/";
    for (int kill = 1; kill <= kFiles + 2; ++kill) {
      SCOPED_TRACE("killed after step " + std::to_string(kill));
      fs::remove(disk / "fill");
      const FinishRecord record = stage(true);
      if (!finishKilledAfter(kill, record)) return 2;
      struct rlimit limit {};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      if (small) {
        // Filled to the last byte.
        std::ofstream fill(disk / "fill", std::ios::binary);
        const std::string block(4096, 'x');
        while (fill.write(block.data(), block.size())) fill.flush();
        fill.clear();
        for (int i = 0; i < 4096 && fill.put('x'); ++i) fill.flush();
      } else {
        struct rlimit nothing = limit;
        nothing.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &nothing);
      }
      completeUnfinishedUpdates();
      ::setrlimit(RLIMIT_FSIZE, &limit);
      expectWhole("2");
    }
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(status, 0);
}

// A read-only storage: the lock cannot be taken, and nothing waits for a holder that is not there.
TEST_F(UpdateFinish, AReadOnlyStorageCostsTheStartALineAndNoWait) {
  const FinishRecord record = stage();
  ASSERT_TRUE(finishKilledAfter(1, record));
  const int status = inChild([this] {
    if (!privateMounts() ||
        ::mount(storage.c_str(), storage.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, storage.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      return kNoMount;
    std::string error;
    bool busy = true;
    if (StorageLock::tryTake(storage, &error, &busy).held() || busy) return 2;
    // Three journals' worth of starts: none waits for the five seconds a holder may take.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) completeUnfinishedUpdates();
    return std::chrono::steady_clock::now() - start < std::chrono::seconds(5) ? 0 : 3;
  });
  if (status == kNoMount) GTEST_SKIP() << "this system refuses a private read-only mount";
  EXPECT_EQ(status, 0);
  completeUnfinishedUpdates();
  expectWhole("2");
}

TEST_F(UpdateFinish, OneHolderPerStorageWhateverNamesItAndNoneAfterItsProcessIsKilled) {
  fs::create_directories(storage);
  const std::string link = (root / "link").string();
  fs::create_directory_symlink(storage, link);
  std::string error;
  StorageLock first = StorageLock::tryTake(storage, &error);
  ASSERT_TRUE(first.held()) << error;
  bool busy = false;
  EXPECT_FALSE(StorageLock::tryTake(storage, &error, &busy).held());
  EXPECT_TRUE(busy);
  EXPECT_NE(error.find("is being updated by another manager"), std::string::npos) << error;
  EXPECT_FALSE(StorageLock::tryTake(link, &error).held()) << "a link names the same storage";
  first.release();

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    std::string childError;
    StorageLock held = StorageLock::tryTake(storage, &childError);
    const char ok = held.held() ? 1 : 0;
    (void)!::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 1);
  EXPECT_FALSE(StorageLock::tryTake(link, &error).held()) << "held by another process";
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_TRUE(StorageLock::take(link, 10000, &error).held()) << error;
  ::close(ready[0]);
  ::close(ready[1]);
}

// The lock's file has a name of the update's own: a dangling link there never creates its target,
// and a folder there does not stop every update.
TEST_F(UpdateFinish, TheLockFileIsNeverReachedThroughALinkNorBlockedByAFolder) {
  fs::create_directories(storage);
  const std::string lockPath = storage + ".update.lock";
  fs::create_symlink(root / "created-through-the-link", lockPath);
  std::string error;
  EXPECT_TRUE(StorageLock::tryTake(storage, &error).held()) << error;
  EXPECT_FALSE(standing(root / "created-through-the-link"));
  EXPECT_EQ(fs::symlink_status(lockPath).type(), fs::file_type::regular);
  fs::remove(lockPath);
  fs::create_directories(lockPath + "/x");
  EXPECT_TRUE(StorageLock::tryTake(storage, &error).held()) << error;
}

}  // namespace
