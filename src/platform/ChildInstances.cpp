#include "platform/ChildInstances.h"

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "engine/base/Log.h"

extern char** environ;

namespace desktop {

namespace {

std::vector<std::string>& launchArguments() {
  static std::vector<std::string> arguments{"velquist"};
  return arguments;
}

// The kernel's pidfd calls (the C library's declarations of them are not usable from C++).
int pidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
int pidfdSendSignal(int pidfd, int signalNumber) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signalNumber, nullptr, 0));
}

// True once the child behind `pidfd` has ended and been reaped here.
bool reaped(int pidfd) {
  siginfo_t info{};
  if (waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG) != 0)
    return errno == ECHILD;  // no longer ours to wait for
  return info.si_pid != 0;
}

}  // namespace

ChildInstances::ChildInstances(std::string executable, std::vector<std::string> arguments)
    : _executable(std::move(executable)), _arguments(std::move(arguments)) {
  if (_arguments.empty()) _arguments.push_back(_executable);
}

ChildInstances::~ChildInstances() {
  reap();
  for (auto& entry : _children) ::close(entry.second);
  for (auto& entry : _closed) ::close(entry.second);
}

ChildInstances& ChildInstances::instance() {
  static ChildInstances children("/proc/self/exe", launchArguments());
  return children;
}

void ChildInstances::setLaunchArguments(std::vector<std::string> arguments) {
  if (!arguments.empty()) launchArguments() = std::move(arguments);
}

uint32_t ChildInstances::create() {
  reap();
  std::vector<char*> argv;
  argv.reserve(_arguments.size() + 1);
  for (std::string& argument : _arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // The child starts with default signal handling and nothing blocked, whatever this thread has.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int signalNumber : {SIGTERM, SIGINT, SIGPIPE, SIGCHLD, SIGHUP})
    sigaddset(&defaults, signalNumber);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int error =
      posix_spawn(&pid, _executable.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    gale::log("ChildInstances: cannot start %s: %s", _executable.c_str(), std::strerror(error));
    return 0;
  }
  // Not reaped by anyone yet, so the id still names our child.
  const int pidfd = pidfdOpen(pid);
  if (pidfd < 0) {
    // Without a pidfd the child could not be closed safely: it is not left running unrecorded.
    gale::log("ChildInstances: cannot keep track of instance %d (%s); it is ended", pid,
              std::strerror(errno));
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return 0;
  }
  _children[pid] = pidfd;
  return static_cast<uint32_t>(pid);
}

void ChildInstances::signal(pid_t pid, int pidfd) {
  // A child that has ended but is not reaped yet only ignores the signal; one that has been
  // reaped makes the pidfd answer ESRCH: no other process can be reached through it.
  if (pidfdSendSignal(pidfd, SIGTERM) != 0 && errno != ESRCH)
    gale::log("ChildInstances: cannot close instance %d: %s", pid, std::strerror(errno));
  _closed[pid] = pidfd;
}

void ChildInstances::close(uint32_t pid) {
  reap();
  const auto found =
      pid > 0 && pid <= 0x7FFFFFFFu ? _children.find(static_cast<pid_t>(pid)) : _children.end();
  if (found == _children.end()) {
    gale::log("ChildInstances: %u is not a running instance started here; nothing is closed", pid);
    return;
  }
  const auto [childPid, pidfd] = *found;
  _children.erase(found);
  signal(childPid, pidfd);
  reap();
}

void ChildInstances::closeAll() {
  reap();
  std::map<pid_t, int> children = std::move(_children);
  _children.clear();
  for (const auto& [pid, pidfd] : children) signal(pid, pidfd);
  reap();
}

void ChildInstances::reap() {
  for (auto* table : {&_children, &_closed}) {
    for (auto it = table->begin(); it != table->end();) {
      if (reaped(it->second)) {
        ::close(it->second);
        it = table->erase(it);
      } else {
        ++it;
      }
    }
  }
}

std::vector<uint32_t> ChildInstances::recorded() const {
  std::vector<uint32_t> pids;
  for (const auto& entry : _children) pids.push_back(static_cast<uint32_t>(entry.first));
  return pids;
}

}  // namespace desktop
