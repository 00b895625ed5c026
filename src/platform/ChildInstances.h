#pragma once

// Further instances of this program, started and closed by the game (child windows). Each child
// is our own executable run with the arguments this instance was started with. A child is
// recorded by its process id and a pidfd, so closing signals exactly that process: never one
// that has ended (its id may name another process by then) nor any process we did not start.
// Closing sends SIGTERM without waiting; ended children are reaped without blocking whenever
// the table is used.
//
// One thread: the main (gale) thread.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace desktop {

class ChildInstances {
 public:
  // Children run `executable` with `arguments` (argv[0] first).
  ChildInstances(std::string executable, std::vector<std::string> arguments);
  // Gives up the pidfds; the children run on.
  ~ChildInstances();
  ChildInstances(const ChildInstances&) = delete;
  ChildInstances& operator=(const ChildInstances&) = delete;

  // This program's children: /proc/self/exe with the launch arguments.
  static ChildInstances& instance();
  // The arguments this instance was started with, as children must get them (argv[0] first,
  // paths they need made absolute). Set by main before the game runs.
  static void setLaunchArguments(std::vector<std::string> arguments);

  // Starts a child and records it; its process id, or 0 (logged) when it could not start.
  uint32_t create();
  // SIGTERM to the recorded child `pid` (when it is still running) and forgets it. Any other
  // number does nothing but a log line.
  void close(uint32_t pid);
  // close for every recorded child, in ascending process id order.
  void closeAll();
  // Reaps the children that have ended (recorded or closed), without waiting.
  void reap();

  // The recorded children, ascending.
  std::vector<uint32_t> recorded() const;

 private:
  void signal(pid_t pid, int pidfd);

  std::string _executable;
  std::vector<std::string> _arguments;
  std::map<pid_t, int> _children;  // pid -> pidfd
  std::map<pid_t, int> _closed;    // signalled, not reaped yet
};

}  // namespace desktop
