// The image dialog over a stand-in program: the argument list, and what each answer gives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ImageFileDialog.h"

namespace {

using desktop::ImageFileDialog;

// Checks the arguments ImageFileDialog builds, then lets shell scripts play the dialog to see what
// choose() makes of their output and their way of ending. The fixture's program() writes such a
// script, which saves its arguments in the test's folder for recordedArguments() to read. A chosen
// path stays in lastPath() and goes into the arguments of the next choose(). All scripts share one
// file, so writing another also changes what an earlier dialog object runs.
TEST(ImageFileDialog, ArgumentsAreFixedAndCarryTheLastPathAsOneArgument) {
  const std::vector<std::string> filters{
      "--file-selection",
      "--file-filter=PNG Files (*.png) | *.png",
      "--file-filter=JPG Files (*.jpg) | *.jpg",
      "--file-filter=JPEG Files (*.jpeg) | *.jpeg",
  };
  // An empty path and window 0 leave out --filename, --attach and --modal altogether.
  EXPECT_EQ(ImageFileDialog::arguments("", 0), filters);
  std::vector<std::string> attached = filters;
  attached.insert(attached.end(), {"--modal", "--attach=4194307",
                                   "--filename=/home/p/My Pictures/$(x); rm -rf ~.png"});
  // The path has blanks, a semicolon and $(x), which a shell would split or run; it has to stay
  // one element, without added quotes.
  EXPECT_EQ(ImageFileDialog::arguments("/home/p/My Pictures/$(x); rm -rf ~.png", 4194307),
            attached);
}

class FakeDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testing::TempDir() + "dialog-" + std::to_string(getpid());
    ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
  }
  void TearDown() override { system(("rm -rf '" + folder + "'").c_str()); }

  // A dialog program that records its arguments, prints `output` (printf escapes) and ends
  // with `status` (a negative one: killed by that signal).
  std::string program(const std::string& output, int status) {
    const std::string path = folder + "/dialog";
    std::ofstream script(path);
    // "$@" in quotes puts each argument on its own line, blanks included. The output text is
    // itself the format of the second printf, which turns \303 into a byte; it must therefore
    // contain no single quote and no stray percent sign.
    script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << folder << "/args'\nprintf '" << output
           << "'\n";
    if (status < 0)
      script << "kill -" << -status << " $$\n";
    else
      script << "exit " << status << "\n";
    // Closing writes out the buffered text, so the script is complete before anything runs it.
    script.close();
    // A file made by ofstream is not executable, so the script could not be started without this.
    chmod(path.c_str(), 0700);
    return path;
  }
  std::string recordedArguments() {
    std::ifstream file(folder + "/args");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  std::string folder;
};

TEST_F(FakeDialog, AnswersAndFailures) {
  ImageFileDialog dialog(program("/pics/bild-\\303\\244.png\\n", 0));
  EXPECT_EQ(dialog.choose(0), "/pics/bild-\xC3\xA4.png");
  EXPECT_EQ(dialog.lastPath(), "/pics/bild-\xC3\xA4.png");

  struct Case {
    const char* what;
    const char* output;
    int status;
  };
  // In UTF-8, \300\257 is a two-byte form of the slash and \355\240\200 encodes U+D800; both are
  // invalid although their bit patterns look regular. The last two rows print a good path, which
  // must not count when the program ends badly.
  const Case cases[] = {
      {"cancelled", "", 1},
      {"not UTF-8", "/pics/\\377.png\\n", 0},
      {"an overlong form", "/pics/\\300\\257.png\\n", 0},
      {"a surrogate", "/pics/\\355\\240\\200.png\\n", 0},
      {"nothing printed", "", 0},
      {"two lines", "/a.png\\n/b.png\\n", 0},
      {"the dialog failed", "/pics/x.png\\n", 5},
      {"the dialog was killed", "/pics/x.png\\n", -9},
  };
  for (const Case& c : cases) {
    // Each row has a new dialog object, so an empty lastPath() shows that the failed answer was
    // not stored.
    ImageFileDialog failing(program(c.output, c.status));
    EXPECT_EQ(failing.choose(0), "") << c.what;
    EXPECT_EQ(failing.lastPath(), "") << c.what;
  }
  // The first dialog's next answer (the program now cancels) opens at the chosen file, and a
  // cancel keeps that file for the time after.
  EXPECT_EQ(dialog.choose(77), "");
  // The script saves its arguments before it ends, so they can be read even though this call
  // returned no path.
  EXPECT_EQ(recordedArguments(),
            "--file-selection\n--file-filter=PNG Files (*.png) | *.png\n"
            "--file-filter=JPG Files (*.jpg) | *.jpg\n--file-filter=JPEG Files (*.jpeg) | *.jpeg\n"
            "--modal\n--attach=77\n--filename=/pics/bild-\xC3\xA4.png\n");
  EXPECT_EQ(dialog.lastPath(), "/pics/bild-\xC3\xA4.png");
}

TEST_F(FakeDialog, AnAbsentProgramGivesNothing) {
  ImageFileDialog dialog(folder + "/no-such-dialog");
  EXPECT_EQ(dialog.choose(0), "");
  ImageFileDialog onPath("velquist-no-such-dialog-program");
  EXPECT_EQ(onPath.choose(0), "");
}

}  // namespace
