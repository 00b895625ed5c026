#include "engine/platform/FileReplacement.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/platform/FileUtils.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using gale::FileReplacement;
using gale::ReplacementStep;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// The temporary files beside `name` in `folder`.
std::vector<std::string> leftovers(const std::string& folder, const std::string& name) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string file = entry.path().filename().string();
    if (file.rfind(name + ".tmp", 0) == 0) found.push_back(file);
  }
  return found;
}

// The step at which the child process below kills itself.
ReplacementStep killAt = ReplacementStep::kTemporaryMade;
void killAtStep(ReplacementStep step, const std::string&) {
  if (step == killAt) ::kill(::getpid(), SIGKILL);
}

// Runs `body` in a child process and returns how it ended (waitpid's status).
template <typename Body>
int inChild(Body body) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

class FileReplacementTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return folder.file(name); }
  test_support::TestFolder folder;
};

// A program killed at any step of a save leaves the old file or the new one, whole; the first
// save of the name in a later run removes the temporary file the killed one left.
TEST_F(FileReplacementTest, AKillAtAnyStepLeavesTheOldFileOrTheNewOneWhole) {
  const std::string oldContent(300000, 'o');
  const std::string newContent(500000, 'n');
  struct Case {
    ReplacementStep step;
    bool newInPlace;
  };
  const Case cases[] = {{ReplacementStep::kTemporaryMade, false},
                        {ReplacementStep::kWritten, false},
                        {ReplacementStep::kFlushed, false},
                        {ReplacementStep::kRenamed, true}};
  for (const Case& c : cases) {
    const std::string name = "save" + std::to_string(static_cast<int>(c.step));
    put(path(name), oldContent);
    const int status = inChild([&] {
      killAt = c.step;
      gale::setReplacementStepHook(killAtStep);
      gale::replaceFileWhole(path(name), newContent.data(), newContent.size(), nullptr);
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << name;
    EXPECT_EQ(readAll(path(name)), c.newInPlace ? newContent : oldContent) << name;
    EXPECT_EQ(leftovers(folder.path(), name).size(), c.newInPlace ? 0u : 1u) << name;

    // The next run, a process of its own.
    const int next =
        inChild([&] { ::_exit(gale::replaceFileWhole(path(name), "again", 5, nullptr) ? 0 : 1); });
    EXPECT_TRUE(WIFEXITED(next) && WEXITSTATUS(next) == 0) << name;
    EXPECT_EQ(readAll(path(name)), "again");
    EXPECT_TRUE(leftovers(folder.path(), name).empty()) << name;
  }
}

// The clean-up never takes the temporary file of a save in progress, in this process or another.
TEST_F(FileReplacementTest, ASaveInProgressKeepsItsTemporaryFile) {
  int ready[2];
  int go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    FileReplacement writing = FileReplacement::begin(path("progress"), nullptr);
    const bool written = writing.write("theirs", 6, nullptr);
    char byte = written ? 'r' : 'x';
    (void)!::write(ready[1], &byte, 1);
    (void)!::read(go[0], &byte, 1);
    ::_exit(writing.commit(nullptr) ? 0 : 1);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'r');
  ASSERT_EQ(leftovers(folder.path(), "progress").size(), 1u);

  std::string error;
  ASSERT_TRUE(gale::replaceFileWhole(path("progress"), "ours", 4, &error)) << error;
  EXPECT_EQ(leftovers(folder.path(), "progress").size(), 1u);
  // And a second save in this process while the first still writes.
  FileReplacement first = FileReplacement::begin(path("progress"), &error);
  ASSERT_TRUE(first.valid()) << error;
  ASSERT_TRUE(gale::replaceFileWhole(path("progress"), "second", 6, &error)) << error;
  EXPECT_EQ(leftovers(folder.path(), "progress").size(), 2u);
  ASSERT_TRUE(first.write("first", 5, &error) && first.commit(&error)) << error;

  (void)!::write(go[1], &byte, 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(readAll(path("progress")), "theirs");  // the last rename wins, whole
  EXPECT_TRUE(leftovers(folder.path(), "progress").empty());
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

// A write the disk refuses (here a file-size limit: EFBIG) keeps the old file and no temporary one.
TEST_F(FileReplacementTest, AFullDiskKeepsTheOldFile) {
  put(path("big"), std::string(1000, 'o'));
  const int status = inChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string larger(100000, 'n');
    std::string error;
    const bool replaced = gale::replaceFileWhole(path("big"), larger.data(), larger.size(), &error);
    ::_exit(!replaced && error.find("too large") != std::string::npos ? 0 : 1);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(readAll(path("big")), std::string(1000, 'o'));
  EXPECT_TRUE(leftovers(folder.path(), "big").empty());
}

// A link at the final name is replaced, never written through, even one that points nowhere;
// the same for a link at a fixed temporary name.
TEST_F(FileReplacementTest, LinksAreReplacedNeverFollowed) {
  fs::create_directory(path("outside"));
  fs::create_symlink(path("outside/created-by-save.png"), path("shot.png"));
  fs::create_symlink(path("outside/kept.txt"), path("kept.txt"));
  put(path("outside/kept.txt"), "outside");
  std::string error;
  ASSERT_TRUE(gale::replaceFileWhole(path("shot.png"), "picture", 7, &error)) << error;
  ASSERT_TRUE(gale::replaceFileWhole(path("kept.txt"), "inside", 6, &error)) << error;
  EXPECT_FALSE(fs::exists(path("outside/created-by-save.png")));
  EXPECT_EQ(readAll(path("outside/kept.txt")), "outside");
  for (const char* name : {"shot.png", "kept.txt"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path(name)))) << name;
  }

  // What is not a regular file, also behind a link, is someone else's: refused and left alone.
  ASSERT_EQ(::mkfifo(path("pipe.png").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", path("zero.png"));
  for (const auto& [name, reason] :
       {std::pair<const char*, const char*>{"pipe.png", "a named pipe"},
        {"zero.png", "a character device"}}) {
    error.clear();
    EXPECT_FALSE(gale::replaceFileWhole(path(name), "x", 1, &error)) << name;
    EXPECT_NE(error.find(reason), std::string::npos) << name << ": " << error;
  }
  EXPECT_TRUE(fs::is_fifo(path("pipe.png")));
  EXPECT_TRUE(fs::is_symlink(path("zero.png")));

  fs::create_symlink(path("outside/download"), path("file.bin.tmp"));
  FileReplacement download =
      FileReplacement::beginAt(path("file.bin"), path("file.bin.tmp"), &error);
  ASSERT_TRUE(download.valid()) << error;
  ASSERT_TRUE(download.write("data", 4, &error) && download.commit(&error)) << error;
  EXPECT_FALSE(fs::exists(path("outside/download")));
  EXPECT_EQ(readAll(path("file.bin")), "data");
}

// A fixed temporary name is held by one writer: another (thread or process) is refused; one a
// crashed run left is taken over and emptied.
TEST_F(FileReplacementTest, AFixedTemporaryFileHasOneWriter) {
  put(path("file.bin.tmp"), "left by a crash, longer than the new content");
  std::string error;
  FileReplacement first = FileReplacement::beginAt(path("file.bin"), path("file.bin.tmp"), &error);
  ASSERT_TRUE(first.valid()) << error;
  EXPECT_EQ(fs::file_size(path("file.bin.tmp")), 0u);

  FileReplacement second = FileReplacement::beginAt(path("file.bin"), path("file.bin.tmp"), &error);
  EXPECT_FALSE(second.valid());
  EXPECT_EQ(error, "it is being written by another task");
  const int status = inChild([&] {
    std::string theirs;
    FileReplacement other =
        FileReplacement::beginAt(path("file.bin"), path("file.bin.tmp"), &theirs);
    ::_exit(!other.valid() && theirs == "it is being written by another task" ? 0 : 1);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  ASSERT_TRUE(first.write("new", 3, &error) && first.commit(&error)) << error;
  EXPECT_EQ(readAll(path("file.bin")), "new");
  EXPECT_FALSE(fs::exists(path("file.bin.tmp")));
  // The name is free again once the first is in place.
  FileReplacement third = FileReplacement::beginAt(path("file.bin"), path("file.bin.tmp"), &error);
  EXPECT_TRUE(third.valid()) << error;
  third.discard();
  EXPECT_FALSE(fs::exists(path("file.bin.tmp")));
  EXPECT_EQ(readAll(path("file.bin")), "new");
}

// The writers of FileUtils go through the same replacement: a kill while one writes keeps the
// old content.
TEST_F(FileReplacementTest, FileUtilsWritersKeepTheOldFileWhenKilled) {
  put(path("progress.plist"), "old");
  const int status = inChild([&] {
    killAt = ReplacementStep::kFlushed;
    gale::setReplacementStepHook(killAtStep);
    gale::FileUtils::getInstance()->writeStringToFile(std::string(100000, 'x'),
                                                      path("progress.plist"));
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(readAll(path("progress.plist")), "old");
}

}  // namespace
