// The script-file reader: stored forms (".jsc2", ".jsc") before the plain file, gzip inflation
// of stored forms only, the exact reports, the engine delegate and require().

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bindings/manual/jsb_global.h"
#include "engine/platform/FileUtils.h"
#include "global_fixture.h"
#include "tests/support/zlib_data.h"

namespace velquist_test {
namespace {

namespace fs = std::filesystem;

// In zlib's window-bits convention 15 is the largest window, and adding 16 asks for a gzip header
// and trailer in place of the zlib ones.
std::string gzip(const std::string& text) { return test_support::deflated(text, 15 + 16); }

// A game folder under the test temp folder, the only search path while the test runs.
class ScriptFilesTest : public GlobalTest {
 protected:
  // The folder and search path come first, so the base fixture's own setup already runs against
  // them; TearDown undoes the steps in the opposite order.
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "velquist_script_files_XXXXXX";
    // mkdtemp overwrites the six X's in place, so it needs the string's writable buffer, and
    // `pattern` afterwards holds the real folder name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern + "/";
    gale::FileUtils::getInstance()->setSearchPaths({root});
    GlobalTest::SetUp();
  }
  void TearDown() override {
    GlobalTest::TearDown();
    gale::FileUtils::getInstance()->setSearchPaths({});
    fs::remove_all(root);
  }

  // Creates missing parent folders, so names such as "data.old/app" can be written directly.
  void write(const std::string& name, const std::string& bytes) {
    const fs::path path = fs::path(root) / name;
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the cache is purged. Binary mode keeps "\r\n" and zero bytes as given.
    std::ofstream(path, std::ios::binary) << bytes;
    // Without the purge, a lookup remembered from an earlier read could hide the file just
    // written.
    gale::FileUtils::getInstance()->purgeCachedEntries();
  }

  // What readData hands over: the bytes of every receiver call, in order.
  static std::vector<std::string> readData(const std::string& path) {
    std::vector<std::string> calls;
    readScriptFileData(path, [&](const uint8_t* bytes, size_t size) {
      // A null pointer is recorded as "(null)" plus the size, so a call without data can be told
      // apart from no call at all, which leaves the vector empty.
      calls.push_back(bytes ? std::string(reinterpret_cast<const char*>(bytes), size)
                            : std::string("(null)") + std::to_string(size));
    });
    return calls;
  }

  // readString through the engine's delegate, with the reports it printed.
  std::string readText(const std::string& path, std::string* err = nullptr) {
    ::testing::internal::CaptureStderr();
    const std::string text = engine()->getFileOperationDelegate().readString(path);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // A caller that passes no `err` expects silence, so any printed report fails the test here.
    if (err)
      *err = printed;
    else
      EXPECT_EQ(printed, "") << path;
    return text;
  }

  // Absolute, with a trailing slash, so tests can append a file name to it directly.
  std::string root;
};

// A dot that starts the last component is part of the name, so ".config" stays whole while
// "dir/.config.js" loses only ".js". Both slash and backslash end a folder name, and a lone final
// dot is cut.
TEST(ScriptFileNames, StripOnlyTheExtensionOfTheLastComponent) {
  const std::pair<const char*, const char*> cases[] = {
      {"main.js", "main"},
      {"script/jsb_boot.js", "script/jsb_boot"},
      {"a/b.c.js", "a/b.c"},
      {"boot", "boot"},
      {".config", ".config"},
      {"dir/.config", "dir/.config"},
      {"dir/.config.js", "dir/.config"},
      {"data.old/app", "data.old/app"},
      {"data.old/.rc", "data.old/.rc"},
      {"data.old\\app", "data.old\\app"},
      {"data.old/app.js", "data.old/app"},
      {"/abs.d/main.jsc2", "/abs.d/main"},
      {"trailing.", "trailing"},
      {"", ""},
  };
  for (const auto& [path, stripped] : cases) EXPECT_EQ(stripFileExtension(path), stripped) << path;
}

// `files` maps names to contents; `text` is what both readers must give for `requested`.
struct CandidateCase {
  std::map<std::string, std::string> files;
  const char* requested;
  const char* text;
};

// Each file's content names the file, so the result shows which candidate was read. For
// "data.old/app", cutting at the last dot of the whole path would leave "data" and wrongly find
// "parent jsc2"; the expected answer is "app".
TEST_F(ScriptFilesTest, StoredFormsComeBeforeThePlainFile) {
  const CandidateCase cases[] = {
      {{{"main.jsc2", "jsc2"}, {"main.jsc", "jsc"}, {"main.js", "js"}}, "main.js", "jsc2"},
      {{{"main.jsc", "jsc"}, {"main.js", "js"}}, "main.js", "jsc"},
      {{{"main.js", "js"}}, "main.js", "js"},
      {{{"boot.jsc2", "boot jsc2"}, {"boot", "boot"}}, "boot", "boot jsc2"},
      {{{"boot.jsc", "boot jsc"}, {"boot", "boot"}}, "boot", "boot jsc"},
      {{{"boot", "boot"}}, "boot", "boot"},
      {{{".config.jsc", "config jsc"}, {".config", "config"}}, ".config", "config jsc"},
      {{{".config", "config"}}, ".config", "config"},
      // A folder name with a dot never changes which file is read.
      {{{"data.jsc2", "parent jsc2"}, {"data.jsc", "parent jsc"}, {"data.old/app", "app"}},
       "data.old/app",
       "app"},
      {{{"data.jsc2", "parent jsc2"}, {"data.old/app.jsc", "app jsc"}, {"data.old/app", "app"}},
       "data.old/app",
       "app jsc"},
      {{{"lib/util.jsc2", "util jsc2"}, {"lib/util.js", "util"}}, "lib/util.js", "util jsc2"},
  };
  for (const CandidateCase& c : cases) {
    // Files left from the previous case would win: the first case's main.jsc2 would hide the
    // second case's main.jsc. Each case then writes at least one file, which also purges the
    // cached lookups.
    fs::remove_all(root);
    fs::create_directories(root);
    for (const auto& [name, bytes] : c.files) write(name, bytes);
    EXPECT_EQ(readText(c.requested), c.text) << c.requested;
    // A one-element vector also proves that the receiver is called exactly once.
    EXPECT_EQ(readData(c.requested), std::vector<std::string>{c.text}) << c.requested;
  }
}

TEST_F(ScriptFilesTest, GzipStoredFormsAreInflatedPlainFilesNever) {
  const std::string source = "log('from ' + 'gzip');";
  write("a.jsc2", gzip(source));
  write("b.jsc", gzip(source));
  write("c.jsc", source);
  // The same bytes that are inflated as a.jsc2 must come back still compressed when they sit under
  // the plain name.
  write("d.js", gzip(source));
  EXPECT_EQ(readText("a.js"), source);
  EXPECT_EQ(readText("b.js"), source);
  EXPECT_EQ(readText("c.js"), source);
  EXPECT_EQ(readText("d.js"), gzip(source));
  EXPECT_EQ(readData("a.js"), std::vector<std::string>{source});
  EXPECT_EQ(readData("b.js"), std::vector<std::string>{source});
  EXPECT_EQ(readData("c.js"), std::vector<std::string>{source});
  EXPECT_EQ(readData("d.js"), std::vector<std::string>{gzip(source)});

  // Stored text keeps every byte, zeros included.
  const std::string bytes("one\0two\r\n", 9);
  // The explicit length 9 counts the embedded zero; built as a plain C string, the text would stop
  // after "one".
  write("e.jsc", bytes);
  EXPECT_EQ(readText("e.js"), bytes);
  EXPECT_EQ(readData("e.js"), std::vector<std::string>{bytes});
}

TEST_F(ScriptFilesTest, MissingPlainFileIsNotReported) {
  EXPECT_EQ(readText("missing.js"), "");
  ::testing::internal::CaptureStderr();
  // For a missing file the receiver still gets one call, with null and size 0, unlike a damaged
  // stored form, where it gets none.
  EXPECT_EQ(readData("missing.js"), std::vector<std::string>{"(null)0"});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The two numbers are the lines expected in the reports, one for the string reader and one for the
// data reader. They follow the reader's source, so moving code there means updating them.
struct DamagedCase {
  const char* name;
  std::string bytes;
  int textLine;
  int dataLine;
};

TEST_F(ScriptFilesTest, DamagedOrEmptyStoredFormsAreReportedWithTheJscName) {
  // Cutting the last 4 bytes removes only the length field of the gzip trailer. The compressed
  // data is complete, yet the file must still count as damaged.
  const std::string good = gzip("log('never run');");
  const DamagedCase cases[] = {
      {"bad.jsc2", std::string("\x1f\x8b") + "this is not deflate data at all", 146, 100},
      {"cut.jsc2", good.substr(0, good.size() / 2), 146, 100},
      {"short.jsc", good.substr(0, good.size() - 4), 146, 100},
      {"empty.jsc2", "", 138, 91},
      {"void.jsc", "", 138, 91},
  };
  for (const DamagedCase& c : cases) {
    write(c.name, c.bytes);
    // For "bad.jsc2" the base is "bad": the test requests "bad.js", and the report says "bad.jsc"
    // although the file on disk ends in ".jsc2".
    const std::string base = stripFileExtension(c.name);
    const std::string message = "Can't decrypt code for " + base + ".jsc\n";
    std::string err;
    EXPECT_EQ(readText(base + ".js", &err), "") << c.name;
    EXPECT_EQ(err, errorAt(c.textLine, message)) << c.name;

    ::testing::internal::CaptureStderr();
    // The empty vector means the receiver was never called, not even with null.
    EXPECT_EQ(readData(base + ".js"), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), errorAt(c.dataLine, message)) << c.name;
  }

  // require of a damaged stored form: the reader's report, the engine's empty buffer, the
  // failed require; the script carries on.
  const Output output = run("require('bad.js'); log('still running');");
  // bad.jsc2 is still on disk from the loop. The byte after its gzip magic is the "t" of "this"
  // rather than 8, the deflate method, hence this message, which goes to stdout while the reports
  // go to stderr.
  EXPECT_EQ(output.out, "ZipUtils::inflateMemory: unknown compression method; nothing returned\n" +
                            jsLog("still running"));
  EXPECT_EQ(output.err,
            errorAt(146, "Can't decrypt code for bad.jsc\n") +
                "E/jsbridge (724): ScriptEngine::runScript script bad.js, buffer is empty!\n" +
                failedInvoke("require", 258));
}

// The existence check answers for the plain name alone, so "only_stored.js" does not exist and yet
// has a full path, the one of its .jsc file.
TEST_F(ScriptFilesTest, FileExistsIgnoresStoredFormsFullPathPrefersThem) {
  write("only_stored.jsc", "x");
  write("both.jsc2", "x");
  write("both.js", "x");
  write("plain.js", "x");
  const se::ScriptFileDelegate& delegate = engine()->getFileOperationDelegate();
  ASSERT_TRUE(delegate.isValid());
  const struct {
    const char* path;
    bool exists;
    std::string fullPath;
  } cases[] = {
      {"only_stored.js", false, root + "only_stored.jsc"},
      {"both.js", true, root + "both.jsc2"},
      {"plain.js", true, root + "plain.js"},
      {"missing.js", false, ""},
  };
  // The free functions and the delegate's members must give the same answers.
  for (const auto& c : cases) {
    EXPECT_EQ(isScriptFileExist(c.path), c.exists) << c.path;
    EXPECT_EQ(delegate.fileExists(c.path), c.exists) << c.path;
    EXPECT_EQ(getScriptFullPath(c.path), c.fullPath) << c.path;
    EXPECT_EQ(delegate.fullPath(c.path), c.fullPath) << c.path;
  }
}

TEST_F(ScriptFilesTest, InstallingAgainChangesNothing) {
  // A copy, not a reference, so the original delegate can be put back after it is replaced.
  const se::ScriptFileDelegate installed = engine()->getFileOperationDelegate();
  se::ScriptFileDelegate other = installed;
  other.readString = [](const std::string&) { return std::string("other"); };
  engine()->setFileOperationDelegate(other);
  // With a delegate already in place this call must leave it alone; the marker text "other" shows
  // whether it was overwritten.
  installScriptFileDelegate();
  EXPECT_EQ(engine()->getFileOperationDelegate().readString("any"), "other");
  engine()->setFileOperationDelegate(installed);
  write("main.js", "main");
  EXPECT_EQ(engine()->getFileOperationDelegate().readString("main.js"), "main");
}

TEST_F(ScriptFilesTest, RequireRunsTheFileInTheGlobalScopeEveryTime) {
  // `count` is a global that outlives each run: the first run finds it undefined and makes it 0 +
  // 1 = 1, the second makes it 2. A cached module or a private scope would not log "lib 2".
  write("lib.js", "var count = (typeof count === 'number' ? count : 0) + 1; log('lib ' + count);");
  write("packed.jsc2", gzip("log('packed');"));
  write("text.jsc", "log('stored text');");
  const Output output =
      run("var r = require('lib.js'); require('lib.js'); log(typeof r + ' ' + count);"
          "require('packed.js'); require('text.js');");
  // "undefined 2" shows that require returns nothing to its caller, while the file's variable is
  // visible there.
  EXPECT_EQ(output.out, jsLog("lib 1") + jsLog("lib 2") + jsLog("undefined 2") + jsLog("packed") +
                            jsLog("stored text"));
  EXPECT_EQ(output.err, "");
}

TEST_F(ScriptFilesTest, RequireOfWhatCannotBeReadReportsAndCarriesOn) {
  // A folder with a script-like name checks that a matching directory entry is not taken for a
  // readable file.
  fs::create_directories(root + "folder.js");
  fs::create_directories(root + "dir");
  write("empty.js", "");
  for (const char* path : {"missing.js", "folder.js", "dir", "empty.js"}) {
    const Output output =
        run("var r = require('" + std::string(path) + "'); log('after ' + typeof r);");
    EXPECT_EQ(output.out, jsLog("after undefined")) << path;
    // The whole of stderr is compared, so the reader itself must add no report for these four
    // paths.
    EXPECT_EQ(output.err, "E/jsbridge (724): ScriptEngine::runScript script " + std::string(path) +
                              ", buffer is empty!\n" + failedInvoke("require", 258))
        << path;
  }
}

TEST_F(ScriptFilesTest, RequireOfAFailingScriptReportsAndTheCallerCarriesOn) {
  write("broken.js", "this is not ( script");
  write("throws.js", "log('before throw'); throw new Error('boom');");
  const Output output =
      run("require('broken.js'); log('after broken'); require('throws.js'); log('after throws');");
  // broken.js fails to parse and logs nothing, while throws.js keeps the output made before its
  // error.
  EXPECT_EQ(output.out, jsLog("after broken") + jsLog("before throw") + jsLog("after throws"));
  // The engine's uncaught-error report (its form is the engine's), its failed evaluation, then
  // the failed require.
  std::string reports;
  std::istringstream lines(output.err);
  // Keeps just the head of each report line: "E/jsbridge (" is 12 characters, and three digits
  // with the closing bracket make 16. The engine's free-form error text is left out of the
  // comparison.
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("E/jsbridge (", 0) == 0) reports += line.substr(0, 16) + "\n";
  EXPECT_EQ(reports,
            "E/jsbridge (275)\nE/jsbridge (687)\nE/jsbridge (258)\n"
            "E/jsbridge (275)\nE/jsbridge (687)\nE/jsbridge (258)\n");
  for (const char* path : {"broken.js", "throws.js"}) {
    // Ties each pair of reports to its own path and requires the failed require to follow the
    // failed evaluation directly.
    EXPECT_NE(output.err.find("E/jsbridge (687): ScriptEngine::evalString script " +
                              std::string(path) + ", failed!\n" + failedInvoke("require", 258)),
              std::string::npos)
        << path;
  }
}

TEST_F(ScriptFilesTest, RunScriptFileNeedsARunningEngine) {
  write("main.js", "log('main');");
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(runScriptFile("main.js"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), jsLog("main"));
  ::testing::internal::CaptureStdout();
  // Shuts the engine down with its output captured and dropped; main.js is still on disk, so the
  // stopped engine alone makes the next call return false.
  engine()->cleanup();
  ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(runScriptFile("main.js"));
}

}  // namespace
}  // namespace velquist_test
