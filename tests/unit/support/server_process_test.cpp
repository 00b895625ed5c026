// The harness that runs the loopback test servers: every wait it makes is bounded, so a server
// that misbehaves fails its test instead of hanging the run.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/server_process.h"

namespace {

using std::chrono::milliseconds;
using test_support::ServerProcess;

milliseconds timeOf(const std::function<void()>& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
}

std::vector<std::string> shell(const std::string& script) { return {"/bin/sh", "-c", script}; }

// The servers below would run for 600 s if nothing ended them; a wait that took less than this
// was ended by its bound, however busy the machine.
constexpr milliseconds kFarBelowTheServersLife = std::chrono::seconds(60);

TEST(ServerProcessTest, ServerThatIgnoresTheStopIsKilledWithinTheBound) {
  // Ignores SIGTERM (kept across exec) and never reads its input.
  ServerProcess server(std::chrono::seconds(30), milliseconds(500));
  ASSERT_TRUE(server.start(shell("trap '' TERM; echo '{\"http\": 1}'; exec sleep 600")));
  EXPECT_EQ(server.port("http"), 1);
  bool ended = true;
  const milliseconds took = timeOf([&] { ended = server.stop(); });
  EXPECT_FALSE(ended) << "killed, since it ignores the stop";
  EXPECT_GE(took.count(), 500);
  EXPECT_LT(took, kFarBelowTheServersLife);
}

TEST(ServerProcessTest, StartFailsWithinTheBoundForServersThatNameNoPorts) {
  struct Case {
    const char* what;
    std::string script;
  };
  const Case cases[] = {
      {"never prints its ports", "exec sleep 600"},
      {"prints half a line", "printf '{\"http\": 1'; exec sleep 600"},
      {"exits at once", "exit 3"},
      {"prints a line without ports", "echo 'not json'; exec sleep 600"},
  };
  for (const Case& c : cases) {
    ServerProcess server(milliseconds(500), milliseconds(500));
    bool started = true;
    const milliseconds took = timeOf([&] { started = server.start(shell(c.script)); });
    EXPECT_FALSE(started) << c.what;
    EXPECT_LT(took, kFarBelowTheServersLife) << c.what;
  }
}

TEST(ServerProcessTest, PythonTestServerEndsOnItsOwnWhenStopped) {
  // The real server module: it must end on the stop (input closed and SIGTERM at once) before
  // the harness would have to kill it. Repeated, since the two arrive in either order.
  const std::string program = "import sys; sys.path.insert(0, '" VELQUIST_SOURCE_DIR
                              "/tests/tools'); import http_test_server as h; h.main({})";
  for (int round = 0; round < 5; ++round) {
    ServerProcess server(std::chrono::seconds(30), std::chrono::seconds(20));
    ASSERT_TRUE(server.start({VELQUIST_PYTHON, "-c", program}));
    EXPECT_GT(server.port("http"), 0);
    EXPECT_TRUE(server.stop()) << "round " << round << ": killed";
  }
}

TEST(ServerProcessTest, ServersStartedTogetherEachEndWhenTheirInputCloses) {
  // Each server's input pipe must reach only that server: the first one ends on its input
  // closing even while the second, started after it, still runs. Both ignore SIGTERM, so only
  // the input can end them before the bound.
  const std::string script = "trap '' TERM; echo '{\"p\": 1}'; exec cat >/dev/null";
  ServerProcess first(std::chrono::seconds(30), std::chrono::seconds(20));
  ServerProcess second(std::chrono::seconds(30), std::chrono::seconds(20));
  ASSERT_TRUE(first.start(shell(script)));
  ASSERT_TRUE(second.start(shell(script)));
  EXPECT_TRUE(first.stop()) << "killed";
  EXPECT_TRUE(second.stop()) << "killed";
}

}  // namespace
