// The finish of a hot update: a child process killed at each of its steps (and at each step of
// the completion after it) leaves a storage that the next completion makes whole in the new
// version; journals that are damaged, no longer match their storage, or cannot be completed now;
// a writable folder that moved; a full disk after the first move; the storage lock between
// holders, through a link, after a killed holder, and on a read-only disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/base/MainThread.h"
#include "engine/extensions/AssetFiles.h"
#include "engine/extensions/BackgroundFinish.h"
#include "engine/extensions/UpdateFinish.h"
#include "engine/platform/FileUtils.h"

namespace {

namespace fs = std::filesystem;
using gale::extension::completePendingFinish;
using gale::extension::completeUnfinishedUpdates;
using gale::extension::finishJournalPath;
using gale::extension::finishPointerPath;
using gale::extension::FinishRecord;
using gale::extension::FinishStep;
using gale::extension::runFinish;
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

// Dies (as a kill would stop it) when the chosen number of steps from the journal on has been
// reached.
void dieAtStep(FinishStep step, const std::string&) {
  if (step != FinishStep::kPointed && stepsLeft.fetch_sub(1) == 1) ::_exit(9);
}

// A finish that waits, once it has named its storage, for a byte on `resumeFinish` (after writing
// one to `finishPointed`), then dies as dieAtStep says.
int finishPointed = -1;
int resumeFinish = -1;
void waitOncePointed(FinishStep step, const std::string& path) {
  if (step == FinishStep::kPointed) {
    const char byte = 1;
    (void)!::write(finishPointed, &byte, 1);
    char go = 0;
    (void)!::read(resumeFinish, &go, 1);
  }
  dieAtStep(step, path);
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

// A child process that holds the locks of `storages` until it is killed (killHolder); -1 when it
// could not take them all.
pid_t holdInChild(const std::vector<std::string>& storages) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  std::fflush(nullptr);
  const pid_t holder = ::fork();
  if (holder == 0) {
    std::string error;
    std::vector<StorageLock> locks;
    char ok = 1;
    for (const std::string& path : storages) {
      locks.push_back(StorageLock::tryTake(path, &error));
      if (!locks.back().held()) ok = 0;
    }
    (void)!::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  char ok = 0;
  const bool holding = ::read(ready[0], &ok, 1) == 1 && ok == 1;
  ::close(ready[0]);
  ::close(ready[1]);
  if (!holding && holder > 0) {
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
  }
  return holding ? holder : -1;
}

void killHolder(pid_t holder) {
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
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
      record.moves.push_back({name, gale::extension::textMd5("version 2"), name, {}});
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
      StorageLock lock = StorageLock::tryTake(storage, &error);
      if (lock.held()) runFinish(storage, record, &error);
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
         r.moves.push_back({"../outside.txt", "", "../outside.txt", {}});
         t->writeJournal(r, v1);
       }},
      {"an absolute move",
       [&](UpdateFinish* t, FinishRecord& r) {
         const std::string outside = (t->root / "outside.txt").string();
         r.moves.push_back({outside, "", outside, {}});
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
  };
  writeText(root / "outside.txt", "outside");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FinishRecord record = stage();
    c.write(this, record);
    testing::internal::CaptureStdout();
    completeUnfinishedUpdates();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("is abandoned"), std::string::npos) << log;
    expectWhole("1");
    EXPECT_EQ(readText(root / "outside.txt"), "outside");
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

// A file of the download folder that changed after it was verified (emptied or written in place,
// given another size or date, replaced by a link or a folder) is never moved into the storage:
// the finish that verified them a moment ago knows each by its identity, reads none of them, and
// names what it could not move for the next update.
TEST_F(UpdateFinish, AFileChangedSinceItWasVerifiedIsNeverMovedAndIsFetchedAgain) {
  writeText(root / "outside.txt", "outside");
  FinishRecord record = stage();
  for (auto& move : record.moves)
    move.identity = gale::FileIdentity::at(storage + ".update/" + move.file);
  const std::string update = storage + ".update/a/";
  // In place, same file: emptied; rewritten with another length; the same length with an older
  // date. Replaced: by a link to a file outside, by a folder.
  { std::ofstream emptied(update + "f0.txt", std::ios::trunc); }
  std::ofstream(update + "f1.txt", std::ios::trunc) << "version 22";
  std::ofstream(update + "f2.txt", std::ios::in | std::ios::out) << "VERSION";
  const struct timespec old[2] = {{946684800, 0}, {946684800, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (update + "f2.txt").c_str(), old, 0), 0);
  fs::remove(update + "f3.txt");
  fs::create_symlink(root / "outside.txt", update + "f3.txt");
  std::string error;
  StorageLock lock = StorageLock::tryTake(storage, &error);
  ASSERT_TRUE(lock.held() && runFinish(storage, record, &error)) << error;
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(readText(storage + "a/f" + std::to_string(i) + ".txt"), "version 1") << i;
  EXPECT_EQ(readText(storage + "a/f4.txt"), "version 2");
  EXPECT_EQ(readText(storage + "project.manifest"), manifestOf("2"));
  EXPECT_EQ(readText(root / "outside.txt"), "outside");
  EXPECT_EQ(gale::extension::assetsToRefetch(storage, gale::extension::textMd5(manifestOf("2"))),
            (std::set<std::string>{"a/f0.txt", "a/f1.txt", "a/f2.txt", "a/f3.txt"}));

  // The same for a folder in a file's place, and a file that is still the one verified moves.
  record = stage();
  for (auto& move : record.moves)
    move.identity = gale::FileIdentity::at(storage + ".update/" + move.file);
  fs::remove(update + "f0.txt");
  fs::create_directories(update + "f0.txt/inside");
  ASSERT_TRUE(runFinish(storage, record, &error)) << error;
  EXPECT_EQ(fs::symlink_status(storage + "a/f0.txt").type(), fs::file_type::regular);
  EXPECT_EQ(readText(storage + "a/f0.txt"), "version 1");
  EXPECT_EQ(readText(storage + "a/f1.txt"), "version 2");
}

// A manifest of `version` naming each file of `files` with the digest of its text.
std::string manifestNaming(const std::string& version,
                           const std::vector<std::pair<std::string, std::string>>& files) {
  std::string assets;
  for (const auto& [name, text] : files)
    assets += std::string(assets.empty() ? "" : ", ") + "\"" + name + "\": {\"md5\": \"" +
              gale::extension::textMd5(text) + "\", \"size\": 9}";
  return "{\"version\": \"" + version + "\", \"assets\": {" + assets + "}}";
}

// After a finish killed at its second move, the download folder or files of it changed (emptied
// by a cleaning tool, a file replaced by a link or by other bytes, a folder of it a link to the
// player's folder): nothing outside the storage is read, moved or removed; the manifest is put in
// place, and every file not as it says is named for the next update to fetch again.
TEST_F(UpdateFinish, WhatACompletionCannotMoveAsItsJournalSaysIsFetchedAgainNeverTakenFromALink) {
  using Files = std::vector<std::pair<std::string, std::string>>;
  Files named;
  for (int i = 0; i < kFiles; ++i)
    named.push_back({"a/f" + std::to_string(i) + ".txt", "version 2"});
  const std::string manifest = manifestNaming("2", named);
  const fs::path player = root / "player";
  const struct {
    const char* what;
    std::function<void(UpdateFinish*)> change;
    std::set<std::string> refetched;
  } cases[] = {
      {"the download folder deleted",
       [](UpdateFinish* t) { fs::remove_all(t->storage + ".update"); },
       {"a/f1.txt", "a/f2.txt", "a/f3.txt", "a/f4.txt"}},
      {"a file to move replaced by a link to the player's",
       [&](UpdateFinish* t) {
         fs::remove(t->storage + ".update/a/f3.txt");
         fs::create_symlink(player / "a/f3.txt", t->storage + ".update/a/f3.txt");
       },
       {"a/f3.txt"}},
      {"a file to move with other bytes",
       [](UpdateFinish* t) { writeText(t->storage + ".update/a/f2.txt", "not what was verified"); },
       {"a/f2.txt"}},
      {"a folder of the download folder a link to the player's",
       [&](UpdateFinish* t) {
         fs::remove_all(t->storage + ".update/a");
         fs::create_directory_symlink(player / "a", t->storage + ".update/a");
       },
       {"a/f1.txt", "a/f2.txt", "a/f3.txt", "a/f4.txt"}},
      {"the download folder a link to the player's",
       [&](UpdateFinish* t) {
         fs::remove_all(t->storage + ".update");
         fs::create_directory_symlink(player, t->storage + ".update");
       },
       {"a/f1.txt", "a/f2.txt", "a/f3.txt", "a/f4.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(player);
    for (int i = 0; i < kFiles; ++i)
      writeText(player / ("a/f" + std::to_string(i) + ".txt"), "the player's");
    FinishRecord record = stage();
    record.manifest = manifest;
    ASSERT_TRUE(finishKilledAfter(2, record));
    c.change(this);
    testing::internal::CaptureStdout();
    completeUnfinishedUpdates();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(readText(storage + "project.manifest"), manifest);
    EXPECT_EQ(gale::extension::assetsToRefetch(storage, gale::extension::textMd5(manifest)),
              c.refetched);
    // However many files are off, the start says so in one line.
    const std::string line =
        std::to_string(c.refetched.size()) + " file(s) of the interrupted update are not in place";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find("not in place"), log.rfind("not in place")) << log;
    for (const auto& [name, text] : named) {
      if (!c.refetched.count(name)) {
        EXPECT_EQ(readText(storage + name), text) << name;
      }
      EXPECT_EQ(readText(player / name), "the player's") << "the player's " << name;
    }
    EXPECT_FALSE(standing(finishJournalPath(storage)));
    EXPECT_FALSE(standing(finishPointerPath(storage)));
  }
}

// A finish killed before its moves; then a file of the storage still to be replaced is a link to
// a player's file, or a folder of the storage is a link (the player moved it elsewhere to save
// space). The link is removed, its target left as it is, and the files put in place; what stood
// only through the link is named for the next update.
TEST_F(UpdateFinish, ALinkInTheStorageIsReplacedNeverWrittenThroughAndWhatItHeldIsFetchedAgain) {
  using Files = std::vector<std::pair<std::string, std::string>>;
  Files named{{"a/kept.txt", "kept"}, {"b/other.txt", "other"}};
  for (int i = 0; i < kFiles; ++i)
    named.push_back({"a/f" + std::to_string(i) + ".txt", "version 2"});
  const std::string manifest = manifestNaming("2", named);
  const fs::path player = root / "player";
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "a folder of the storage a link" : "a file of the storage a link");
    fs::remove_all(player);
    FinishRecord record = stage();
    record.manifest = manifest;
    writeText(storage + "a/kept.txt", "kept");
    writeText(storage + "b/other.txt", "other");
    ASSERT_TRUE(finishKilledAfter(1, record));
    if (folder) {
      fs::create_directories(player);
      fs::rename(storage + "a", player / "a");
      fs::create_directory_symlink(player / "a", storage + "a");
    } else {
      writeText(player / "f3.txt", "the player's");
      fs::remove(storage + "a/f3.txt");
      fs::create_symlink(player / "f3.txt", storage + "a/f3.txt");
    }
    testing::internal::CaptureStdout();
    completeUnfinishedUpdates();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.find("cannot be finished"), std::string::npos) << log;
    EXPECT_EQ(readText(storage + "project.manifest"), manifest);
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "a/f" + std::to_string(i) + ".txt";
      EXPECT_EQ(fs::symlink_status(storage + name).type(), fs::file_type::regular) << name;
      EXPECT_EQ(readText(storage + name), "version 2") << name;
    }
    EXPECT_EQ(readText(storage + "b/other.txt"), "other");
    const std::set<std::string> refetched =
        gale::extension::assetsToRefetch(storage, gale::extension::textMd5(manifest));
    if (folder) {
      EXPECT_EQ(refetched, std::set<std::string>{"a/kept.txt"});
      EXPECT_EQ(readText(player / "a/kept.txt"), "kept") << "the link's target is left";
      EXPECT_EQ(readText(player / "a/f0.txt"), "version 1");
    } else {
      EXPECT_TRUE(refetched.empty());
      EXPECT_EQ(readText(storage + "a/kept.txt"), "kept");
      EXPECT_EQ(readText(player / "f3.txt"), "the player's") << "never written through";
    }
  }
}

// A second start between the finish naming its storage (the pointer) and writing its journal: it
// judges the pointer only under the storage's lock, so the finish, killed during its moves, is
// completed by that start, before the game's first script.
TEST_F(UpdateFinish, APointerIsJudgedStaleOnlyUnderItsStoragesLock) {
  const FinishRecord record = stage();
  int toFinisher[2];
  int fromFinisher[2];
  ASSERT_EQ(::pipe(toFinisher), 0);
  ASSERT_EQ(::pipe(fromFinisher), 0);
  const pid_t finisher = ::fork();
  if (finisher == 0) {
    // Waits once it has named the storage, then writes its journal and dies after two moves.
    finishPointed = fromFinisher[1];
    resumeFinish = toFinisher[0];
    stepsLeft = 3;
    gale::extension::setFinishStepHook(waitOncePointed);
    std::string error;
    StorageLock lock = StorageLock::tryTake(storage, &error);
    if (lock.held()) runFinish(storage, record, &error);
    ::_exit(0);
  }
  char pointed = 0;
  ASSERT_EQ(::read(fromFinisher[0], &pointed, 1), 1);
  // The second start: it finds the pointer and no journal while the finish holds the lock.
  const pid_t start = ::fork();
  if (start == 0) {
    completeUnfinishedUpdates();
    ::_exit(0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const char go = 1;
  ASSERT_EQ(::write(toFinisher[1], &go, 1), 1);
  int status = 0;
  ::waitpid(finisher, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "killed during its moves";
  ::waitpid(start, &status, 0);
  for (int fd : {toFinisher[0], toFinisher[1], fromFinisher[0], fromFinisher[1]}) ::close(fd);
  // The pointer survived that start (on a machine so loaded that its wait ran out, the next start
  // completes the finish).
  completeUnfinishedUpdates();
  expectWhole("2");
}

// Two storages whose finishes are held. By an instance that was stopped: the start waits for
// them five seconds in all, not five seconds each, and completes neither. By this process (a
// finish still running while the host restarts its script, whose lock only the main thread can
// give back): the start leaves them to it at once, without a line. Released, both complete.
TEST_F(UpdateFinish, StoppedHoldersCostTheStartOneWaitInAllAndThisProcessNone) {
  for (const bool otherProcess : {true, false}) {
    SCOPED_TRACE(otherProcess ? "held by a stopped instance" : "held by this process");
    const std::string tag = otherProcess ? "other" : "here";
    const std::vector<std::string> paths{(root / (tag + "1")).string() + "/",
                                         (root / (tag + "2")).string() + "/"};
    for (const std::string& path : paths) {
      storage = path;
      ASSERT_TRUE(finishKilledAfter(1, stage()));
    }
    std::vector<StorageLock> held;
    pid_t holder = -1;
    if (otherProcess) {
      holder = holdInChild(paths);
      ASSERT_GT(holder, 0);
    } else {
      std::string error;
      for (const std::string& path : paths) {
        held.push_back(StorageLock::tryTake(path, &error));
        ASSERT_TRUE(held.back().held()) << error;
        EXPECT_TRUE(StorageLock::heldHere(path));
      }
    }
    const auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStdout();
    completeUnfinishedUpdates();
    const std::string log = testing::internal::GetCapturedStdout();
    const auto waited = std::chrono::steady_clock::now() - start;
    if (otherProcess) {
      EXPECT_GE(waited, std::chrono::milliseconds(gale::extension::kStartWaitMilliseconds));
      EXPECT_LT(waited,
                std::chrono::milliseconds(gale::extension::kStartWaitMilliseconds * 19 / 10));
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
      EXPECT_NE(log.find("left for later"), std::string::npos) << log;
      EXPECT_FALSE(StorageLock::heldHere(paths[0]));
      killHolder(holder);
    } else {
      // No wait at all: what it costs is far below the bounded wait for another instance.
      EXPECT_LT(waited, std::chrono::milliseconds(gale::extension::kStartWaitMilliseconds / 2));
      EXPECT_EQ(log, "");
      for (const std::string& path : paths) EXPECT_TRUE(standing(finishJournalPath(path)));
      held.clear();
      EXPECT_FALSE(StorageLock::heldHere(paths[0]));
    }
    completeUnfinishedUpdates();
    for (const std::string& path : paths) {
      storage = path;
      expectWhole("2");
    }
  }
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

  const pid_t holder = holdInChild({storage});
  ASSERT_GT(holder, 0);
  EXPECT_FALSE(StorageLock::tryTake(link, &error).held()) << "held by another process";
  EXPECT_FALSE(StorageLock::heldHere(link));
  killHolder(holder);
  EXPECT_TRUE(StorageLock::take(link, 10000, &error).held()) << error;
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

// A finish held at its journal until the test lets it go on.
std::atomic<bool> journalWritten{false};
std::atomic<bool> letFinishGoOn{false};
void holdAtJournal(FinishStep step, const std::string&) {
  if (step != FinishStep::kRecorded) return;
  journalWritten = true;
  for (int i = 0; i < 60000 && !letFinishGoOn; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Runs the main thread's prompt functions until `done` says so (at most a minute).
template <typename Done>
bool runPromptUntil(Done done) {
  for (int i = 0; i < 60000 && !done(); ++i) {
    gale::MainThread::runPrompt();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// A finish in the background: the main thread goes on while it is held at its journal (a second
// holder still refused), and its outcome comes back with the lock through the prompt lane, the
// storage whole at the new version. One whose file changed since it was verified moves nothing
// and names the asset. An outcome nobody takes still lets the lock go.
class BackgroundFinishTest : public UpdateFinish {};

TEST_F(BackgroundFinishTest, LeavesTheMainThreadFreeAndHandsBackItsLock) {
  using gale::extension::BackgroundFinish;
  using gale::extension::FinishOutcome;
  struct Case {
    const char* name;
    int changedFile;  // -1: none
  };
  for (const Case& c : {Case{"whole", -1}, Case{"a file changed since it was verified", 2}}) {
    SCOPED_TRACE(c.name);
    FinishRecord record = stage();
    for (auto& move : record.moves)
      move.identity = gale::FileIdentity::at(storage + ".update/" + move.file);
    if (c.changedFile >= 0)
      writeText(storage + ".update/a/f" + std::to_string(c.changedFile) + ".txt", "rewritten!");
    std::string error;
    StorageLock lock = StorageLock::tryTake(storage, &error);
    ASSERT_TRUE(lock.held()) << error;
    journalWritten = false;
    letFinishGoOn = c.changedFile >= 0;
    gale::extension::setFinishStepHook(holdAtJournal);
    bool called = false;
    FinishOutcome outcome;
    StorageLock back;
    BackgroundFinish::start(storage, storage + ".update/", std::move(lock), std::move(record),
                            [&](FinishOutcome got, StorageLock held) {
                              called = true;
                              outcome = std::move(got);
                              back = std::move(held);
                            });
    if (c.changedFile < 0) {
      ASSERT_TRUE(runPromptUntil([] { return journalWritten.load(); }));
      EXPECT_FALSE(called);
      EXPECT_FALSE(StorageLock::tryTake(storage, &error).held()) << "the finish holds it";
      letFinishGoOn = true;
    }
    ASSERT_TRUE(runPromptUntil([&] { return called; }));
    EXPECT_TRUE(back.held());
    EXPECT_EQ(BackgroundFinish::running(), 0u);
    if (c.changedFile < 0) {
      EXPECT_TRUE(outcome.done) << outcome.error;
      EXPECT_EQ(outcome.digest, gale::extension::textMd5(manifestOf("2")));
      EXPECT_TRUE(outcome.refetch.empty());
      EXPECT_EQ(outcome.manifestIdentity, gale::FileIdentity::at(storage + "project.manifest"));
      expectWhole("2");
    } else {
      EXPECT_FALSE(outcome.done);
      EXPECT_EQ(outcome.staleAsset, "a/f2.txt");
      EXPECT_NE(outcome.error.find("changed in"), std::string::npos) << outcome.error;
      EXPECT_EQ(readText(storage + "project.manifest"), manifestOf("1")) << "nothing moved";
      EXPECT_EQ(readText(storage + "a/f0.txt"), "version 1");
    }
  }
  // Nobody takes the outcome (its manager is gone): the lock goes with it.
  gale::extension::setFinishStepHook(nullptr);
  FinishRecord record = stage();
  for (auto& move : record.moves)
    move.identity = gale::FileIdentity::at(storage + ".update/" + move.file);
  std::string error;
  StorageLock lock = StorageLock::tryTake(storage, &error);
  BackgroundFinish::start(storage, storage + ".update/", std::move(lock), std::move(record),
                          [](FinishOutcome, StorageLock) {});
  BackgroundFinish::waitForAll();
  EXPECT_TRUE(runPromptUntil([&] { return StorageLock::tryTake(storage, &error).held(); }));
  expectWhole("2");
}

// A new manager of a storage whose finish runs waits for it only when the finish's manager is
// gone: while that manager is there the storage is refused, as any second holder is. The waiter
// runs once the outcome is back and the lock let go, at the next pass; a finish on another storage
// is not waited for.
TEST_F(BackgroundFinishTest, OnlyAFinishWhoseManagerIsGoneIsWaitedFor) {
  using gale::extension::BackgroundFinish;
  using gale::extension::FinishOutcome;
  FinishRecord record = stage();
  for (auto& move : record.moves)
    move.identity = gale::FileIdentity::at(storage + ".update/" + move.file);
  const std::string other = (root / "other").string() + "/";
  fs::create_directories(other);
  std::string error;
  ASSERT_TRUE(StorageLock::tryTake(other, &error).held()) << error;
  StorageLock lock = StorageLock::tryTake(storage, &error);
  ASSERT_TRUE(lock.held()) << error;
  journalWritten = false;
  letFinishGoOn = false;
  gale::extension::setFinishStepHook(holdAtJournal);
  bool done = false;
  const BackgroundFinish::Id id =
      BackgroundFinish::start(storage, storage + ".update/", std::move(lock), std::move(record),
                              [&](FinishOutcome, StorageLock) { done = true; });
  ASSERT_TRUE(runPromptUntil([] { return journalWritten.load(); }));
  EXPECT_TRUE(StorageLock::heldHere(storage));
  int waited = 0;
  bool lockFree = false;
  auto waiter = [&] {
    ++waited;
    lockFree = StorageLock::tryTake(storage, &error).held();
  };
  EXPECT_FALSE(BackgroundFinish::afterAbandoned(storage, waiter)) << "its manager is there";
  BackgroundFinish::abandon(id);
  EXPECT_FALSE(BackgroundFinish::afterAbandoned(other, waiter)) << "no finish there";
  EXPECT_TRUE(BackgroundFinish::afterAbandoned(storage, waiter));
  letFinishGoOn = true;
  ASSERT_TRUE(runPromptUntil([&] { return waited > 0; }));
  EXPECT_TRUE(done);
  EXPECT_EQ(waited, 1);
  EXPECT_TRUE(lockFree) << error;
  EXPECT_FALSE(StorageLock::heldHere(storage));
  EXPECT_FALSE(BackgroundFinish::afterAbandoned(storage, waiter)) << "nothing under way";
  gale::extension::setFinishStepHook(nullptr);
  expectWhole("2");
}

}  // namespace

// A storage with an archive: version 1 put pack.zip's files at packed/c1.txt and
// packed/sub/c2.txt, and the storage keeps that record. Version 2 changes only two plain files,
// packed/sub/extra.txt and other/o.txt; pack.zip is the same.
class ArchiveRecord : public UpdateFinish {
 public:
  static std::string archiveManifest(const std::string& version) {
    return "{\"version\": \"" + version + "\", \"assets\": {" + "\"pack.zip\": {\"md5\": \"" +
           gale::extension::textMd5("zip") +
           "\", \"compressed\": true}, \"packed/sub/extra.txt\": {\"md5\": \"" +
           gale::extension::textMd5("extra " + version) + "\"}, \"other/o.txt\": {\"md5\": \"" +
           gale::extension::textMd5("o " + version) + "\"}}}";
  }
  static std::string recordText(const std::string& manifestDigest, const std::string& files) {
    return "{\"manifest\": \"" + manifestDigest + "\", \"archives\": {\"pack.zip\": {\"md5\": \"" +
           gale::extension::textMd5("zip") + "\", \"files\": [" + files + "]}}}";
  }
  static std::string goodFiles() {
    return "{\"file\": \"packed/c1.txt\", \"md5\": \"" + gale::extension::textMd5("c1") +
           "\"}, {\"file\": \"packed/sub/c2.txt\", \"md5\": \"" + gale::extension::textMd5("c2") +
           "\"}";
  }

  // Version 1 in place with its record (`record`: the record's text, "" for none), version 2's
  // two files verified in .update/.
  FinishRecord stageArchive(const std::string& record) {
    fs::remove_all(storage);
    writeText(storage + "project.manifest", archiveManifest("1"));
    for (const auto& [name, text] :
         std::vector<std::pair<std::string, std::string>>{{"packed/c1.txt", "c1"},
                                                          {"packed/sub/c2.txt", "c2"},
                                                          {"packed/sub/extra.txt", "extra 1"},
                                                          {"other/o.txt", "o 1"}})
      writeText(storage + name, text);
    if (!record.empty()) writeText(storage + ".update.archives", record);
    FinishRecord next;
    next.manifest = archiveManifest("2");
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {"packed/sub/extra.txt", "extra 2"}, {"other/o.txt", "o 2"}}) {
      writeText(storage + ".update/" + name, text);
      next.moves.push_back({name, gale::extension::textMd5(text), name, {}});
    }
    return next;
  }

  // Moves `folder` of the storage into the player's folder and links it back.
  void moveAway(const std::string& folder) {
    const fs::path player = root / "player" / folder;
    fs::create_directories(player.parent_path());
    fs::rename(storage + folder, player);
    fs::create_directory_symlink(player, storage + folder);
  }

  std::set<std::string> named() const {
    return gale::extension::assetsToRefetch(storage,
                                            gale::extension::textMd5(archiveManifest("2")));
  }
};

// A link on a move's way (made while the update downloaded) is removed by the finish: the archive
// is named when a file it put in place stood behind it (the link at packed/, or only at
// packed/sub/), or when its files are not known (no record, a record of another manifest, or a
// damaged one, refused with a line); a link that hid none of its known files names nothing. The
// record never moves or removes anything, and what the links pointed to stays as it was.
TEST_F(ArchiveRecord, WhatALinkHidIsNamedAndADamagedRecordCountsAsUnknown) {
  const std::string v1 = gale::extension::textMd5(archiveManifest("1"));
  const std::string good = recordText(v1, goodFiles());
  const fs::path outside = root / "outside-record";
  writeText(outside, good);
  const struct {
    const char* what;
    std::function<std::string()> record;  // the record's text ("" for none)
    const char* link;                     // the storage folder moved away and linked back
    bool archiveNamed;
    const char* line;  // what the start's log says of the record ("" for nothing)
  } cases[] = {
      {"a good record, packed/ linked", [&] { return good; }, "packed", true, ""},
      {"a good record, packed/sub/ linked", [&] { return good; }, "packed/sub", true, ""},
      {"a good record, other/ linked", [&] { return good; }, "other", false, ""},
      {"no record, other/ linked", [] { return std::string(); }, "other", true, ""},
      {"a record of another manifest",
       [] { return recordText(gale::extension::textMd5("another"), goodFiles()); }, "other", true,
       ""},
      {"a cut record", [&] { return good.substr(0, good.size() / 2); }, "other", true,
       "cannot be used (it is not JSON"},
      {"a record that is not one", [] { return std::string("[1, 2]"); }, "other", true,
       "cannot be used (it is not a record of archives"},
      {"a record naming ../",
       [&] { return recordText(v1, "{\"file\": \"../up.txt\", \"md5\": \"\"}"); }, "other", true,
       "is not a file of the storage"},
      {"a record naming an absolute path",
       [&] { return recordText(v1, "{\"file\": \"/etc/passwd\", \"md5\": \"\"}"); }, "other", true,
       "is not a file of the storage"},
      {"a record naming an own file",
       [&] { return recordText(v1, "{\"file\": \".update.journal\", \"md5\": \"\"}"); }, "other",
       true, "is not a file of the storage"},
      {"a record of 100 MB", [] { return std::string("huge"); }, "other", true,
       "it is larger than"},
      {"a record that is a link to a good one", [] { return std::string("link"); }, "other", true,
       "cannot be used (it is a link"},
      {"a damaged record, no link", [] { return std::string("{"); }, "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root / "player");
    const std::string text = c.record();
    FinishRecord record = stageArchive(text == "huge" || text == "link" ? "" : text);
    if (text == "huge") {
      std::ofstream(storage + ".update.archives") << "{";
      fs::resize_file(storage + ".update.archives", 100u << 20);
    } else if (text == "link") {
      fs::create_symlink(outside, storage + ".update.archives");
    }
    if (*c.link != '\0') moveAway(c.link);
    const auto before = [&] {
      std::vector<std::pair<std::string, std::string>> files;
      if (fs::exists(root / "player"))
        for (const auto& entry : fs::recursive_directory_iterator(root / "player"))
          if (entry.is_regular_file()) files.push_back({entry.path(), readText(entry.path())});
      return files;
    };
    const auto playerBefore = before();
    testing::internal::CaptureStdout();
    std::string error;
    StorageLock lock = StorageLock::tryTake(storage, &error);
    EXPECT_TRUE(lock.held() && runFinish(storage, record, &error)) << error;
    lock.release();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(readText(storage + "project.manifest"), archiveManifest("2"));
    EXPECT_EQ(readText(storage + "other/o.txt"), "o 2");
    EXPECT_EQ(readText(storage + "packed/sub/extra.txt"), "extra 2");
    EXPECT_EQ(named().count("pack.zip"), c.archiveNamed ? 1u : 0u) << log;
    if (*c.line != '\0') {
      EXPECT_NE(log.find(c.line), std::string::npos) << log;
    }
    EXPECT_EQ(before(), playerBefore) << "the player's moved folder is left as it is";
    EXPECT_EQ(readText(outside), good);
    // What the storage keeps now: the archive's files when they were known, bound to version 2.
    const auto kept =
        gale::extension::archivesOf(storage, gale::extension::textMd5(archiveManifest("2")));
    const bool known = text == good;
    EXPECT_EQ(kept.count("pack.zip"), known ? 1u : 0u);
    if (known) {
      EXPECT_EQ(kept.at("pack.zip").files.size(), 2u);
    }
  }
}

// The finish of version 2 killed after each of its steps, then packed/ moved away and linked back,
// then the start: every file pack.zip put in place is readable in the storage as it was, or
// pack.zip is named to be fetched again; the moved folder is never changed.
TEST_F(ArchiveRecord, ALinkMadeAfterAKillAtEveryStepOfAFinishLosesNothingUnnamed) {
  const std::string good = recordText(gale::extension::textMd5(archiveManifest("1")), goodFiles());
  for (int kill = 1; kill <= 6; ++kill) {
    SCOPED_TRACE("killed after step " + std::to_string(kill));
    fs::remove_all(root / "player");
    const FinishRecord record = stageArchive(good);
    finishKilledAfter(kill, record);
    moveAway("packed");
    completeUnfinishedUpdates();
    completeUnfinishedUpdates();
    EXPECT_EQ(readText(storage + "project.manifest"), archiveManifest("2"));
    const bool whole = readText(storage + "packed/c1.txt") == "c1" &&
                       readText(storage + "packed/sub/c2.txt") == "c2";
    EXPECT_TRUE(whole || named().count("pack.zip")) << "the archive's files are lost unnamed";
    EXPECT_EQ(readText(root / "player/packed/c1.txt"), "c1");
    EXPECT_EQ(readText(root / "player/packed/sub/c2.txt"), "c2");
    EXPECT_FALSE(standing(finishJournalPath(storage)));
  }
}
