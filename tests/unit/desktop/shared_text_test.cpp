// The text shared between instances: sizes, what reading leaves, the writers' lifetime, regions
// that are not ours, and two writer processes against one reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/SharedText.h"

namespace {

using desktop::SharedTextRegion;

// A name of this test process alone, so parallel runs never meet.
std::string uniqueName(const char* what) {
  static int counter = 0;
  return "/velquist-test-" + std::to_string(getpid()) + "-" + what + "-" +
         std::to_string(++counter);
}

bool nameExists(const std::string& name) {
  const int fd = shm_open(name.c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Runs `body` in a child process that waits for a byte on the returned pipe before it ends
// (with _exit: no destructors, as if it crashed, unless the body leaves itself).
struct Child {
  pid_t pid = -1;
  int release = -1;
  void finish() {
    if (release >= 0) {
      const char byte = 0;
      EXPECT_EQ(write(release, &byte, 1), 1);
      close(release);
      release = -1;
    }
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    pid = -1;
  }
};

template <typename Body>
Child runChild(Body body) {
  int ready[2], release[2];
  EXPECT_EQ(pipe(ready), 0);
  EXPECT_EQ(pipe(release), 0);
  Child child;
  child.pid = fork();
  if (child.pid == 0) {
    close(ready[0]);
    close(release[1]);
    body();
    const char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    char ignored;
    if (read(release[0], &ignored, 1) < 0) _exit(3);
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char byte = 0;
  EXPECT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  child.release = release[1];
  return child;
}

TEST(SharedText, SizesEmptyTextsAndNulCharacters) {
  SharedTextRegion region(uniqueName("sizes"));
  const std::string full(SharedTextRegion::kCapacity, 'x');
  struct Step {
    std::string put;
    bool written;
    std::string after;
  };
  const Step steps[] = {
      {"hello", true, "hello"},
      {"", false, "hello"},                          // the empty text changes nothing
      {std::string("cut\0here", 8), true, "cut"},    // a text ends at its first NUL
      {std::string("\0all gone", 9), false, "cut"},  // nothing before the NUL: nothing
      {full, true, full},                            // exactly the capacity
      {full + "y", false, full},                     // one byte more: refused, text stays
      {std::string(8u << 20, 'z'), false, full},     // megabytes: refused
      {"short again", true, "short again"},          // no rest of the longer text remains
  };
  for (const Step& step : steps) {
    EXPECT_EQ(region.put(step.put), step.written) << step.put.size() << " bytes";
    EXPECT_EQ(region.pop(), step.after) << step.put.size() << " bytes";
  }
}

TEST(SharedText, ReadingLeavesTheTextAndAnotherInstanceSeesIt) {
  const std::string name = uniqueName("read");
  SharedTextRegion writer(name);
  SharedTextRegion reader(name);
  EXPECT_EQ(reader.pop(), "");  // nothing there yet
  EXPECT_FALSE(nameExists(name));
  ASSERT_TRUE(writer.put("Grüße, 世界"));
  EXPECT_EQ(reader.pop(), "Grüße, 世界");
  EXPECT_EQ(reader.pop(), "Grüße, 世界");
  std::string seenByChild;
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  Child child = runChild([&] {
    SharedTextRegion own(name);
    const std::string text = own.pop();
    if (write(pipeEnds[1], text.data(), text.size()) < 0) _exit(4);
  });
  close(pipeEnds[1]);
  char buffer[64];
  const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
  close(pipeEnds[0]);
  child.finish();
  EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<size_t>(got) : 0), "Grüße, 世界");
  writer.leave();
  EXPECT_FALSE(nameExists(name));  // its only writer left
  EXPECT_EQ(reader.pop(), "");
}

TEST(SharedText, TheTextLivesWhileAWriterRuns) {
  const std::string name = uniqueName("writers");
  // A writer that ends without leaving (killed): its text is ignored, and the first instance
  // that finds it gone removes the name it left behind.
  // (The children's regions are never destroyed: they end with _exit, as a killed one would.)
  Child crashed = runChild([&] { (new SharedTextRegion(name))->put("from a crashed instance"); });
  SharedTextRegion here(name);
  EXPECT_EQ(here.pop(), "from a crashed instance");
  crashed.finish();
  EXPECT_TRUE(nameExists(name));
  EXPECT_EQ(here.pop(), "");
  EXPECT_FALSE(nameExists(name));

  // Two live writers: the one that leaves first keeps the name for the other.
  Child other = runChild([&] { (new SharedTextRegion(name))->put("from the other instance"); });
  EXPECT_EQ(here.pop(), "from the other instance");
  ASSERT_TRUE(here.put("from here"));
  here.leave();
  EXPECT_TRUE(nameExists(name));
  EXPECT_EQ(SharedTextRegion(name).pop(), "from here");  // the other writer still runs
  other.finish();                                        // ends without leaving
  EXPECT_EQ(SharedTextRegion(name).pop(), "");
  EXPECT_FALSE(nameExists(name));

  // A later put joins again; leaving as the last live writer removes the name.
  ASSERT_TRUE(here.put("again"));
  EXPECT_EQ(here.pop(), "again");
  here.leave();
  EXPECT_FALSE(nameExists(name));
}

// An instance that only read (a child window) and ends after its writers were killed removes
// their name as it leaves; while a writer runs, leaving keeps it.
TEST(SharedText, AReaderLeavingRemovesTheNameOnlyWhenNoWriterRuns) {
  const std::string name = uniqueName("reader-leaves");
  for (const bool writerKilled : {false, true}) {
    SCOPED_TRACE(writerKilled ? "writer killed" : "writer running");
    Child writer = runChild([&] { (new SharedTextRegion(name))->put("from the parent"); });
    {
      SharedTextRegion reader(name);
      EXPECT_EQ(reader.pop(), "from the parent");
      if (writerKilled) writer.finish();
      EXPECT_TRUE(nameExists(name));
    }
    EXPECT_EQ(nameExists(name), !writerKilled);
    writer.finish();
    SharedTextRegion(name).leave();  // never read: looks at nothing
    EXPECT_EQ(nameExists(name), !writerKilled);
    SharedTextRegion(name).pop();  // the killed writer's name goes here at the latest
    EXPECT_FALSE(nameExists(name));
  }
}

TEST(SharedText, RegionsThatAreNotOursAreRefusedAndLeftAlone) {
  struct Foreign {
    const char* what;
    mode_t mode;
    off_t size;
  };
  const Foreign cases[] = {
      {"too small", 0600, 4096},
      {"larger than ours", 0600, 4 << 20},
      {"open to others", 0644, 4096},
      {"empty", 0600, 0},
  };
  for (const Foreign& c : cases) {
    const std::string name = uniqueName("foreign");
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, c.mode);
    ASSERT_GE(fd, 0);
    fchmod(fd, c.mode);
    ASSERT_EQ(ftruncate(fd, c.size), 0);
    if (c.size > 0) {
      void* data = mmap(nullptr, 16, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      ASSERT_NE(data, MAP_FAILED);
      std::memcpy(data, "someone's bytes", 16);
      munmap(data, 16);
    }
    SharedTextRegion region(name);
    EXPECT_FALSE(region.put("ours")) << c.what;
    EXPECT_EQ(region.pop(), "") << c.what;
    struct stat info {};
    ASSERT_EQ(fstat(fd, &info), 0);
    EXPECT_EQ(info.st_size, c.size) << c.what;
    if (c.size > 0) {
      char bytes[16] = {};
      ASSERT_EQ(pread(fd, bytes, 16, 0), 16);
      EXPECT_STREQ(bytes, "someone's bytes") << c.what;
    }
    close(fd);
    shm_unlink(name.c_str());
  }
}

TEST(SharedText, TwoWriterProcessesNeverTearARead) {
  const std::string name = uniqueName("torn");
  SharedTextRegion reader(name);
  ASSERT_TRUE(reader.put("s"));  // keeps the region alive for the whole test
  std::vector<Child> writers;
  for (char letter : {'a', 'b'}) {
    writers.push_back(runChild([&name, letter] {
      SharedTextRegion own(name);
      // Lengths that change every time, so a torn text would show the other writer's letter
      // or a length no put gave.
      for (int i = 0; i < 400; ++i)
        own.put(std::string(static_cast<size_t>(1 + (i * 7919) % 200000) * (letter == 'a' ? 2 : 3),
                            letter));
    }));
  }
  int seen = 0;
  for (int i = 0; i < 2000; ++i) {
    const std::string text = reader.pop();
    ASSERT_FALSE(text.empty());
    const char first = text[0];
    ASSERT_EQ(text.find_first_not_of(first), std::string::npos) << "a torn text at read " << i;
    if (first == 'a') {
      ASSERT_EQ(text.size() % 2, 0u);
    } else if (first == 'b') {
      ASSERT_EQ(text.size() % 3, 0u);
    }
    if (first != 's') ++seen;
  }
  for (Child& writer : writers) writer.finish();
  EXPECT_GT(seen, 0);
  reader.leave();
}

TEST(SharedText, NamesThatNameOneObject) {
  const std::pair<const char*, bool> cases[] = {
      {"/GaleShareMemory", true},
      {"/a.b_c-d", true},
      {"GaleShareMemory", false},
      {"/", false},
      {"/..", false},
      {"/a/b", false},
      {"/space here", false},
      {"/x\ny", false},
  };
  for (const auto& [name, valid] : cases)
    EXPECT_EQ(desktop::isValidSharedMemoryName(name), valid) << name;
  EXPECT_TRUE(desktop::isValidSharedMemoryName("/" + std::string(200, 'n')));
  EXPECT_FALSE(desktop::isValidSharedMemoryName("/" + std::string(201, 'n')));
}

}  // namespace
