// The WebKitGTK login window on the X server that scripts/test.sh starts: what it reports, and
// how it closes. Pages are files in a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/browser/WebKitLoginBrowser.h"

namespace {

using desktop::LoginBrowser;
using desktop::WebKitLoginBrowser;

// Shows small HTML pages in a real login window and checks which addresses and closings it hands
// back. The fixture writes the pages into a folder named after the process id, and its handlers
// append to reports and count closes. Tests call show(), then pumpUntil() until those values
// change. The last test stands outside the fixture and removes DISPLAY from the whole process, so
// a fixture test run after it would skip.
class LoginBrowserWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/test.sh)";
    folder =
        std::filesystem::temp_directory_path() / ("login-browser-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    page("a.html",
         "<script>setTimeout(function () { location.replace('b.html?x=1#y'); }, 50);"
         "</script>");
    page("b.html", "b");
    page("close.html", "<script>setTimeout(function () { window.close(); }, 50);</script>");
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp; folder is then still empty and there is nothing to
    // remove.
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }

  void page(const std::string& name, const std::string& body) {
    // The temporary stream closes at the end of this statement, so the page is complete on disk
    // before a show() loads it.
    std::ofstream(folder / name) << "<html><body>" << body << "</body></html>";
  }
  std::string address(const std::string& name) { return "file://" + (folder / name).string(); }

  // Pumps until `done` (false after 30 s).
  bool pumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The condition is tested before the clock, so one that already holds returns true without
    // pumping.
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      browser.pump();
      usleep(2000);
    }
    return true;
  }
  // Shows `name`, collecting what the window reports.
  int show(const std::string& name) {
    return browser.show(
        address(name), [this](const std::string& reached) { reports.push_back(reached); },
        [this] { ++closes; });
  }

  std::filesystem::path folder;
  WebKitLoginBrowser browser;
  std::vector<std::string> reports;
  int closes = 0;
};

TEST_F(LoginBrowserWindowTest, ReportsEveryFinishedOrFailedNavigationOnce) {
  ASSERT_EQ(show("a.html"), 0);
  EXPECT_TRUE(browser.isOpen());
  EXPECT_NE(browser.windowId(), 0UL);
  ASSERT_TRUE(pumpUntil([&] { return reports.size() >= 2; }));
  // Comparing the whole list also checks the order, rejects duplicates and requires the query and
  // fragment to be kept.
  EXPECT_EQ(reports, (std::vector<std::string>{address("a.html"), address("b.html?x=1#y")}));

  // A load that fails reports the address that failed, once.
  reports.clear();
  ASSERT_EQ(show("missing.html"), 0);
  ASSERT_TRUE(pumpUntil([&] { return !reports.empty(); }));
  // pumpUntil() stopped at the first report; these extra pumps give a wrong second one the chance
  // to arrive.
  for (int i = 0; i < 50; ++i) browser.pump();
  EXPECT_EQ(reports, std::vector<std::string>{address("missing.html")});
  EXPECT_EQ(closes, 0);  // the window that show() replaced went without its handler
}

TEST_F(LoginBrowserWindowTest, ThePlayerOrThePageClosingTheWindowCallsTheCloseHandlerOnce) {
  ASSERT_EQ(show("b.html"), 0);
  ASSERT_TRUE(pumpUntil([&] { return !reports.empty(); }));
  browser.closeAsPlayer();
  ASSERT_TRUE(pumpUntil([&] { return closes == 1; }));
  EXPECT_FALSE(browser.isOpen());

  ASSERT_EQ(show("close.html"), 0);
  // closes is never reset: the player's closing made it 1, so the page's own makes it 2.
  ASSERT_TRUE(pumpUntil([&] { return closes == 2; }));
  EXPECT_FALSE(browser.isOpen());

  // close() is the owner's own: no handler.
  ASSERT_EQ(show("b.html"), 0);
  browser.close();
  browser.closeAsPlayer();
  for (int i = 0; i < 50; ++i) browser.pump();
  EXPECT_EQ(closes, 2);
  EXPECT_EQ(browser.windowId(), 0UL);
}

TEST_F(LoginBrowserWindowTest, HandlersMayCloseTheWindowOrOpenAnother) {
  int opened = 0;
  // The lambda captures reopen by reference so that it can pass itself on. The report of a.html
  // makes opened 1 and shows b.html, whose report makes it 2 and closes the window.
  std::function<void(const std::string&)> reopen = [&](const std::string&) {
    // Inside a handler: the first window goes and a second one opens.
    if (++opened == 1)
      browser.show(address("b.html"), reopen, [&] { ++closes; });
    else
      browser.close();
  };
  ASSERT_EQ(browser.show(address("a.html"), reopen, [&] { ++closes; }), 0);
  ASSERT_TRUE(pumpUntil([&] { return opened == 2; }));
  EXPECT_FALSE(browser.isOpen());
  for (int i = 0; i < 50; ++i) browser.pump();
  EXPECT_EQ(opened, 2);
  // Neither replacing a window nor close() calls the close handler, even from inside a navigation
  // handler.
  EXPECT_EQ(closes, 0);
}

TEST(LoginBrowserWithoutDisplay, ShowFailsWithItsCodeAndNoWindow) {
  unsetenv("DISPLAY");
  WebKitLoginBrowser browser;
  EXPECT_EQ(browser.show("about:blank", nullptr, nullptr), LoginBrowser::kNoDisplay);
  EXPECT_FALSE(browser.isOpen());
  // Both calls must be harmless when no window was ever made.
  browser.pump();
  browser.close();
}

}  // namespace
