// The finish of a hot update: a child process killed at each of its steps (and at each step of
// the completion after it) leaves a storage that the next completion makes whole in the new
// version; the storage lock between holders, through a link and after a killed holder; records
// that name files outside their storage.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/extensions/UpdateFinish.h"
#include "engine/platform/FileUtils.h"

namespace {

namespace fs = std::filesystem;
using gale::extension::completeFinish;
using gale::extension::completePendingFinish;
using gale::extension::completeUnfinishedUpdates;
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

std::atomic<int> stepsLeft{-1};

// Dies (as a kill would stop it) when the chosen number of steps has been reached.
void dieAtStep(FinishStep, const std::string&) {
  if (stepsLeft.fetch_sub(1) == 1) ::_exit(9);
}

class UpdateFinish : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("velquist-finish-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "writable");
    gale::FileUtils::getInstance()->setWritablePath((root / "writable").string() + "/");
    storage = (root / "store").string() + "/";
  }
  void TearDown() override {
    gale::extension::setFinishStepHook(nullptr);
    fs::remove_all(root);
  }

  // Version 1 in place, version 2 verified in .update/, and the record of its finish.
  FinishRecord stage() {
    fs::remove_all(storage);
    FinishRecord record;
    record.storagePath = storage;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "a/f" + std::to_string(i) + ".txt";
      writeText(storage + name, "version 1");
      writeText(storage + ".update/" + name, "version 2");
      record.moves.push_back(name);
    }
    writeText(storage + "project.manifest", "{\"version\": \"1\"}");
    record.manifest = "{\"version\": \"2\"}";
    return record;
  }

  // Runs `work` in a child that dies after `steps` steps of a finish; true when it died there.
  template <typename Work>
  bool killedAfter(int steps, Work work) {
    const pid_t child = ::fork();
    if (child == 0) {
      stepsLeft = steps;
      gale::extension::setFinishStepHook(dieAtStep);
      work();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 9;
  }

  // Every file and the manifest of one version, and nothing of the finish left.
  void expectWhole(const std::string& version) {
    for (int i = 0; i < kFiles; ++i)
      EXPECT_EQ(readText(storage + "a/f" + std::to_string(i) + ".txt"), "version " + version);
    EXPECT_EQ(readText(storage + "project.manifest"), "{\"version\": \"" + version + "\"}");
    EXPECT_FALSE(fs::exists(gale::extension::finishRecordPath(storage)));
    EXPECT_FALSE(fs::exists(storage + ".update"));
  }

  fs::path root;
  std::string storage;
};

TEST_F(UpdateFinish, AKillAtEveryStepIsCompletedByTheNextStartEvenWhenThatOneIsKilledToo) {
  // The steps: the record, each move, the manifest, the record's removal.
  const int steps = kFiles + 3;
  for (int kill = 1; kill <= steps; ++kill) {
    SCOPED_TRACE("killed after step " + std::to_string(kill));
    const FinishRecord record = stage();
    ASSERT_TRUE(killedAfter(kill, [&] {
      std::string error;
      if (gale::extension::writeFinishRecord(record, &error)) completeFinish(record, &error);
    }));
    // The start after it is killed too, one step into its completion (when it has one left).
    killedAfter(1, [] { completeUnfinishedUpdates(); });
    completeUnfinishedUpdates();
    completeUnfinishedUpdates();
    expectWhole("2");
  }
}

TEST_F(UpdateFinish, AManagerCompletesTheRecordOfItsStorage) {
  const FinishRecord record = stage();
  ASSERT_TRUE(killedAfter(3, [&] {
    std::string error;
    if (gale::extension::writeFinishRecord(record, &error)) completeFinish(record, &error);
  }));
  std::string version;
  std::string error;
  ASSERT_TRUE(completePendingFinish(storage, &version, &error)) << error;
  expectWhole("2");
  version = "unchanged";
  ASSERT_TRUE(completePendingFinish(storage, &version, &error));
  EXPECT_EQ(version, "") << "nothing left to complete";
}

TEST_F(UpdateFinish, ARecordNamingFilesOutsideItsStorageIsRemovedUnused) {
  stage();
  writeText(root / "outside.txt", "outside");
  const std::string recordPath = gale::extension::finishRecordPath(storage);
  writeText(recordPath, "{\"storagePath\": \"" + storage +
                            "\", \"moves\": [\"../outside.txt\"], \"manifest\": \"{}\"}");
  completeUnfinishedUpdates();
  EXPECT_FALSE(fs::exists(recordPath));
  EXPECT_EQ(readText(root / "outside.txt"), "outside");
  EXPECT_EQ(readText(storage + "project.manifest"), "{\"version\": \"1\"}");
}

TEST_F(UpdateFinish, OneHolderPerStorageWhateverNamesItAndNoneAfterItsProcessIsKilled) {
  fs::create_directories(storage);
  const std::string link = (root / "link").string();
  fs::create_directory_symlink(storage, link);
  std::string error;
  StorageLock first = StorageLock::tryTake(storage, &error);
  ASSERT_TRUE(first.held()) << error;
  EXPECT_FALSE(StorageLock::tryTake(storage, &error).held());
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

}  // namespace
