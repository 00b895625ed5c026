// The fatal-end report: what ended the program (an exception that left a thread, or another call
// of std::terminate) is named on standard error with its thread, after the log lines that other
// threads queued.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <ios>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/FatalEnd.h"
#include "engine/base/Log.h"
#include "engine/base/MainThread.h"
#include "engine/base/ThreadReport.h"

namespace {

// As in the game: the report installed, this thread the main one (other threads' lines queue).
// Standard output goes to standard error, so the order of the two shows in what is compared.
// Nothing here catches what `end` throws (the death test's own statement would).
void asInTheGame(const std::function<void()>& end) noexcept {
  ::dup2(2, 1);
  installFatalEndReport();
  gale::MainThread::begin();
  end();
}

void onAWorker(const char* name, const std::function<void()>& body) {
  std::thread([name, body] {
    gale::nameCurrentThread(name);
    gale::log("a line the %s logged first", name);
    body();
  }).join();
}

TEST(FatalEndDeathTest, WhatEndedTheGameIsNamedWithItsThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    std::function<void()> end;
    std::string report;
  };
  const std::vector<Case> cases = {
      {"a read error on a worker",
       [] {
         onAWorker("textures", [] { throw std::ios_base::failure("reading the file failed"); });
       },
       "a line the textures logged first\n.*velquist: the game ended: std::ios_base::failure.*: "
       "reading the file failed.* was not caught on thread textures \\(id [0-9]+\\)\n"},
      {"an exception of no std::exception type",
       [] { onAWorker("sound loader", [] { throw 42; }); },
       "a line the sound loader logged first\n.*velquist: the game ended: int was not caught on "
       "thread sound loader \\(id [0-9]+\\)\n"},
      {"an exception on the main thread", [] { throw std::runtime_error("the scene is gone"); },
       "velquist: the game ended: std::runtime_error: the scene is gone was not caught on the main "
       "thread\n"},
      {"std::terminate without an exception", [] { std::terminate(); },
       "velquist: the game ended: std::terminate was called on the main thread\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DEATH(asInTheGame(c.end), c.report);
  }
}

}  // namespace
