// The log sink: formatting, chunks of 16,384 bytes to the debugger output, and the stream each
// kind of line goes to.
#include <string>
#include <vector>

#include "se_fixture.h"

namespace {

// Collects the chunks handed to the debugger output while in scope.
class DebuggerChunks {
 public:
  DebuggerChunks() {
    // The lambda captures this, so the collector has to stay where it was built while it is
    // installed. Each chunk is copied into a string, which reads it up to its terminating zero.
    se::setDebuggerOutput([this](const char* chunk) { chunks.emplace_back(chunk); });
  }
  // Without this reset, a later log message would call into a destroyed collector.
  ~DebuggerChunks() { se::setDebuggerOutput(nullptr); }
  std::vector<std::string> chunks;
};

struct Written {
  std::string out;
  std::string err;
  std::vector<std::string> chunks;
};

// Runs log() with stdout, stderr and the debugger output recorded together, so a test can also see
// that a message stayed out of the wrong stream.
template <typename Log>
Written capture(Log log) {
  DebuggerChunks debugger;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  log();
  Written written;
  written.err = testing::internal::GetCapturedStderr();
  written.out = testing::internal::GetCapturedStdout();
  // Copied while the collector is still in scope; it is destroyed, and the debugger output reset,
  // on return.
  written.chunks = debugger.chunks;
  return written;
}

// The alphabet does not divide a chunk evenly: 16384 % 26 is 4, so the second chunk starts with
// 'e'. Swapped or repeated chunks therefore change the joined text.
std::string pattern(size_t length) {
  std::string text(length, ' ');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

std::vector<size_t> sizes(const std::vector<std::string>& chunks) {
  std::vector<size_t> result;
  for (const std::string& chunk : chunks) result.push_back(chunk.size());
  return result;
}

TEST(LogSink, LongMessagesArriveWholeInChunksOf16384Bytes) {
  struct Case {
    size_t length;
    std::vector<size_t> chunks;
  };
  // Full chunks come first and the rest last: 40000 is 2 * 16384 + 7232, and 70000 is 4 * 16384 +
  // 4464.
  const Case cases[] = {
      {0, {0}},  // an empty message still makes one (empty) write
      {1, {1}},
      {16381, {16381}},  // the first formatting buffer's limit
      {16384, {16384}},
      {16385, {16384, 1}},
      {40000, {16384, 16384, 7232}},
      {70000, {16384, 16384, 16384, 16384, 4464}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string message = pattern(c.length);
    const Written written = capture([&] { se::logDebug("%s", message.c_str()); });
    EXPECT_EQ(sizes(written.chunks), c.chunks);
    std::string joined;
    for (const std::string& chunk : written.chunks) joined += chunk;
    EXPECT_EQ(joined, message);
    EXPECT_EQ(written.out, message);
    EXPECT_EQ(written.err, "");
  }
}

TEST(LogSink, DebugLinesGoToStdoutAndErrorLinesToStderr) {
  const Written debug =
      capture([] { se::logDebug("D/jsbridge (%d): %s %.17g\n", 60, "JS: x", 0.1); });
  EXPECT_EQ(debug.out, "D/jsbridge (60): JS: x 0.10000000000000001\n");
  EXPECT_EQ(debug.err, "");
  EXPECT_EQ(debug.chunks, std::vector<std::string>{debug.out});

  const Written error = capture([] { se::logError("E/jsbridge (%d): [ERROR] %s", 222, "bad"); });
  EXPECT_EQ(error.err, "E/jsbridge (222): [ERROR] bad");  // no line end added
  EXPECT_EQ(error.out, "");
  EXPECT_EQ(error.chunks, std::vector<std::string>{error.err});

  // Arguments after a long text are formatted too.
  const std::string big = pattern(20000);
  const Written longError = capture([&] { se::logError("%s|%d|%s", big.c_str(), 7, "end"); });
  EXPECT_EQ(longError.err, big + "|7|end");
  // The text has 20000 + 6 bytes ("|7|end"), and 20006 - 16384 leaves 3622 for the second chunk.
  EXPECT_EQ(sizes(longError.chunks), (std::vector<size_t>{16384, 3622}));
}

TEST(LogSink, LocatedErrorLinesCarryThePathFromSrc) {
  EXPECT_STREQ(se::internal::sourcePath("/home/b/work/src/bindings/auto/x.cpp"),
               "src/bindings/auto/x.cpp");
  // With two src directories in the path, the last one counts.
  EXPECT_STREQ(se::internal::sourcePath("/w/src/build/src/engine/a.cpp"), "src/engine/a.cpp");
  // Only a whole directory name matches; "mysrc" does not, so the path comes back unchanged.
  EXPECT_STREQ(se::internal::sourcePath("/w/mysrc/a.cpp"), "/w/mysrc/a.cpp");
  const Written written = capture([] { SE_LOGE_AT(42, "wrong number of arguments: %d\n", 3); });
  EXPECT_EQ(written.err, std::string("E/jsbridge (42): [ERROR] (") +
                             se::internal::sourcePath(__FILE__) +
                             ", 42): wrong number of arguments: 3\n");
}

}  // namespace
