// Child instances over a stand-in program (sleep): starting, closing only our own running
// children, reaping, and what is never signalled.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/ChildInstances.h"
#include "platform/SharedText.h"

// Runs ChildInstances on real processes and checks the outcome from outside it, through /proc and
// process start times. The tests create children, compare recorded() with the process ids they
// were given, and let waitEnded confirm an end before reap(), because only an ended process can be
// collected. A process spawned directly, unknown to the table, shows that foreign ids are left
// alone.
extern char** environ;

namespace {

using desktop::ChildInstances;
using desktop::processStartTime;

// A zombie keeps its /proc entry until its parent has waited for it, so this tells a reaped child
// from one that has merely ended, which waitEnded does not.
bool exists(uint32_t pid) { return access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0; }

// Waits (up to 10 s) until the process has ended: a zombie or gone.
bool waitEnded(uint32_t pid) {
  for (int i = 0; i < 1000; ++i) {
    if (processStartTime(static_cast<pid_t>(pid)) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ChildInstances, StartsChildrenAndClosesThemInOrder) {
  ChildInstances children("/bin/sleep", {"sleep", "30"});
  // SIGTERM blocked here must not reach the children: they start with nothing blocked.
  sigset_t term, previous;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  // A spawned process inherits the signal mask of the calling thread. If create() passed this one
  // on, SIGTERM would stay pending in the child and waitEnded would give up long before the 30 s
  // sleep is over.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &previous), 0);
  const uint32_t first = children.create();
  const uint32_t second = children.create();
  // The mask is put back before any ASSERT, which would return from the test and leave SIGTERM
  // blocked for the tests after it.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_NE(first, second);
  // recorded() is expected in ascending order; process ids can wrap round, so the second child may
  // have the lower one.
  std::vector<uint32_t> expected{std::min(first, second), std::max(first, second)};
  EXPECT_EQ(children.recorded(), expected);
  EXPECT_NE(processStartTime(static_cast<pid_t>(first)), 0u);

  children.close(first);
  // The child leaves the record at close(), before the test has seen it end.
  EXPECT_EQ(children.recorded(), std::vector<uint32_t>{second});
  ASSERT_TRUE(waitEnded(first));
  children.closeAll();
  EXPECT_TRUE(children.recorded().empty());
  ASSERT_TRUE(waitEnded(second));
  // By now nothing is recorded, yet reap() must still collect both closed children, or their
  // zombies would remain in /proc.
  children.reap();
  EXPECT_FALSE(exists(first)) << "reaped";
  EXPECT_FALSE(exists(second)) << "reaped";
}

TEST(ChildInstances, NeverSignalsAProcessItDidNotStartOrThatEnded) {
  // A process of ours that the table does not know.
  pid_t foreign = 0;
  char sleepName[] = "sleep", seconds[] = "30";
  char* argv[] = {sleepName, seconds, nullptr};
  ASSERT_EQ(posix_spawn(&foreign, "/bin/sleep", nullptr, nullptr, argv, environ), 0);

  ChildInstances children("/bin/true", {"true"});
  const uint32_t ended = children.create();
  ASSERT_NE(ended, 0u);
  ASSERT_TRUE(waitEnded(ended));
  children.reap();
  EXPECT_TRUE(children.recorded().empty()) << "an ended child is reaped and forgotten";
  EXPECT_FALSE(exists(ended));

  // To kill(), 0 means the caller's own process group, and 0xFFFFFFFF turned into a pid_t is -1,
  // every process the caller may signal. The id of the ended child is free again and may belong to
  // someone else.
  const uint32_t numbers[] = {0u,
                              static_cast<uint32_t>(foreign),
                              static_cast<uint32_t>(getpid()),
                              ended,
                              0x7FFFFFFFu,
                              0xFFFFFFFFu};
  for (uint32_t number : numbers) children.close(number);
  children.closeAll();
  // A signal sent by mistake gets time to take effect before the foreign process is looked at.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(processStartTime(foreign), 0u) << "the foreign process still runs";
  kill(foreign, SIGKILL);
  waitpid(foreign, nullptr, 0);
}

TEST(ChildInstances, AProgramThatCannotStartGivesZero) {
  ChildInstances children("/nonexistent/velquist", {"velquist"});
  EXPECT_EQ(children.create(), 0u);
  EXPECT_TRUE(children.recorded().empty());
}

}  // namespace
