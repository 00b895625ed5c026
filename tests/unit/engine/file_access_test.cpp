#include "engine/platform/FileAccess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using gale::FileDescriptor;

// Names that hold no regular file, each made in the test's folder. None may block an open or be
// read without end.
class FileAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.path().empty());
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", path("zero-link"));
    fs::create_symlink(path("pipe"), path("pipe-link"));
    fs::create_directory(path("folder"));
    fs::create_symlink(path("loop-b"), path("loop-a"));
    fs::create_symlink(path("loop-a"), path("loop-b"));
    socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = path("socket");
    if (socketPath.size() < sizeof address.sun_path) {
      std::strcpy(address.sun_path, socketPath.c_str());
      ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
  }
  void TearDown() override {
    if (socketFd >= 0) ::close(socketFd);
  }

  std::string path(const std::string& name) const { return folder.file(name); }
  void put(const std::string& name, const std::string& content) {
    std::ofstream(path(name), std::ios::binary) << content;
  }
  // The names no reader or writer may take, with the words the refusal uses.
  std::vector<std::pair<std::string, std::string>> hostileNames() const {
    std::vector<std::pair<std::string, std::string>> names = {
        {path("pipe"), "a named pipe"},
        {path("pipe-link"), "a named pipe"},
        {path("zero-link"), "a character device"},
        {"/dev/null", "a character device"},
        {path("folder"), "a folder"},
        {path("loop-a"), "symbolic links"},
        {path("missing"), "No such file"},
    };
    if (fs::exists(path("socket"))) names.emplace_back(path("socket"), "a socket");
    return names;
  }

  test_support::TestFolder folder;
  int socketFd = -1;
};

TEST_F(FileAccessTest, RefusesWhatIsNoRegularFileWithoutBlocking) {
  for (const auto& [name, reason] : hostileNames()) {
    std::string error;
    EXPECT_FALSE(gale::openFileToRead(name, &error).valid()) << name;
    EXPECT_NE(error.find(reason), std::string::npos) << name << ": " << error;

    std::vector<unsigned char> bytes{1, 2, 3};
    error.clear();
    EXPECT_FALSE(gale::readWholeFile(name, &bytes, &error)) << name;
    EXPECT_TRUE(bytes.empty()) << name;
    EXPECT_FALSE(error.empty()) << name;

    std::FILE* stream = gale::openStreamToRead(name, &error);
    EXPECT_EQ(stream, nullptr) << name;
    if (stream != nullptr) std::fclose(stream);
  }
}

TEST_F(FileAccessTest, WritesOnlyIntoRegularFiles) {
  // A reader on the pipe: a writer's open would succeed, and its writes would go to that reader.
  const int reader = ::open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  for (const auto& [name, reason] : hostileNames()) {
    if (name.find("missing") != std::string::npos) continue;  // made: see below
    std::string error;
    std::FILE* stream = gale::openStreamToWrite(name, &error);
    EXPECT_EQ(stream, nullptr) << name;
    if (stream != nullptr) std::fclose(stream);
    EXPECT_FALSE(error.empty()) << name;
    EXPECT_FALSE(gale::openFileToUpdate(name, &error).valid()) << name;
  }
  ::close(reader);
  // Without a reader the pipe is refused too, and it is left as it was.
  std::string error;
  EXPECT_FALSE(gale::openFileToWrite(path("pipe"), &error).valid());
  EXPECT_NE(error.find("a named pipe"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_fifo(path("pipe")));

  // A missing file is made, a regular one emptied; updating keeps what a file holds.
  put("kept", "abc");
  put("emptied", "abcdef");
  EXPECT_TRUE(gale::openFileToUpdate(path("kept"), &error).valid());
  EXPECT_EQ(fs::file_size(path("kept")), 3u);
  std::FILE* stream = gale::openStreamToWrite(path("emptied"), &error);
  ASSERT_NE(stream, nullptr) << error;
  std::fputs("xy", stream);
  EXPECT_EQ(std::fclose(stream), 0);
  EXPECT_EQ(fs::file_size(path("emptied")), 2u);
  EXPECT_TRUE(gale::openFileToWrite(path("missing"), &error).valid());
  EXPECT_TRUE(fs::is_regular_file(path("missing")));
}

TEST_F(FileAccessTest, WholeReadsStopAtTheLimit) {
  put("small", std::string(1024, 'a'));
  struct Case {
    std::uint64_t limit;
    bool read;
  };
  for (const Case& c : {Case{1024, true}, Case{1023, false}, Case{1025, true}}) {
    std::string text, error;
    EXPECT_EQ(gale::readWholeFile(path("small"), &text, &error, c.limit), c.read) << c.limit;
    EXPECT_EQ(text.size(), c.read ? 1024u : 0u) << c.limit;
    if (!c.read) {
      EXPECT_NE(error.find("over the limit of 1023"), std::string::npos) << error;
    }
  }
  // A sparse file of 20 GB is refused from its size, before anything is allocated or read.
  {
    std::ofstream(path("huge.png"));
    fs::resize_file(path("huge.png"), std::uint64_t{20} << 30);
  }
  unsigned char* bytes = nullptr;
  std::size_t size = 0;
  std::string error;
  EXPECT_FALSE(gale::readWholeFile(path("huge.png"), &bytes, &size, &error));
  EXPECT_EQ(bytes, nullptr);
  EXPECT_NE(error.find("21474836480 bytes, over the limit of 268435456"), std::string::npos)
      << error;
  // An empty file reads as nothing, successfully.
  put("empty", "");
  EXPECT_TRUE(gale::readWholeFile(path("empty"), &bytes, &size, &error));
  EXPECT_EQ(size, 0u);
  // A file without a size of its own is read to its end.
  std::string status;
  EXPECT_TRUE(gale::readWholeFile("/proc/self/status", &status, &error));
  EXPECT_NE(status.find("Name:"), std::string::npos);
}

TEST(FileDescriptorTest, ClosesOnceAndHandsOn) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[1]);
  FileDescriptor first(fds[0]);
  FileDescriptor second(std::move(first));
  EXPECT_FALSE(first.valid());
  EXPECT_EQ(second.get(), fds[0]);
  const int handed = second.release();
  EXPECT_FALSE(second.valid());
  EXPECT_GE(::fcntl(handed, F_GETFD), 0);  // still open: released, not closed
  { FileDescriptor owner(handed); }
  EXPECT_EQ(::fcntl(handed, F_GETFD), -1);  // closed by its last owner
}

}  // namespace
