#pragma once

// A loopback test server run as a child process, for the network clients' tests and
// benchmarks. The server prints one JSON line naming its ports ({"http": 40001, ...} or
// {"ws":40002,...}) and stops when its standard input closes, so it also ends when the test
// program dies.
//
// Every wait is bounded: a server that never names its ports fails start(), and one that does
// not end when asked is killed by stop(), each with one line naming it, so a broken server
// fails its test instead of hanging the run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace test_support {

class ServerProcess {
 public:
  using Duration = std::chrono::milliseconds;

  // `startBound`: how long start() waits for the ports line; `stopBound`: how long stop() waits
  // for the server to end before it kills it.
  explicit ServerProcess(Duration startBound = std::chrono::seconds(30),
                         Duration stopBound = std::chrono::seconds(5))
      : _startBound(startBound), _stopBound(stopBound) {}
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess() { stop(); }

  // Runs `argv` (argv[0] the program's path) with `env` added to the environment; true once the
  // server named at least one port.
  bool start(const std::vector<std::string>& argv,
             const std::vector<std::pair<std::string, std::string>>& env = {}) {
    stop();
    _ports.clear();
    _firstLine.clear();
    if (argv.empty()) return false;
    _name = argv.size() > 1 ? argv[0] + " " + argv[1] : argv[0];
    // Close-on-exec: a second server started while this one runs must not inherit the write end
    // of this one's input, or closing it here would never reach this server.
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    if (pipe2(in, O_CLOEXEC) != 0) {
      close(out[0]);
      close(out[1]);
      return false;
    }
    std::vector<std::string> environment = mergedEnvironment(env);
    std::vector<char*> envp, args;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    const int error = posix_spawn(&_pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(in[0]);
    _input = in[1];
    if (error != 0) {
      std::fprintf(stderr, "test server %s: could not start it: %s\n", _name.c_str(),
                   std::strerror(error));
      close(out[0]);
      close(_input);
      _input = -1;
      _pid = -1;
      return false;
    }
    const bool complete = readLine(out[0]);
    close(out[0]);
    if (!complete) {
      std::fprintf(stderr, "test server %s: named no ports within %lld ms\n", _name.c_str(),
                   static_cast<long long>(_startBound.count()));
      stop();
      return false;
    }
    const std::regex entry("\"(\\w+)\":\\s*(\\d+)");
    for (std::sregex_iterator it(_firstLine.begin(), _firstLine.end(), entry), end; it != end; ++it)
      _ports[(*it)[1]] = std::stoi((*it)[2]);
    return !_ports.empty();
  }

  // Closes the server's input and sends SIGTERM; a server still running after the stop bound
  // is killed. Always reaps it. False when it had to be killed.
  bool stop() {
    if (_pid <= 0) return true;
    if (_input >= 0) close(_input);
    _input = -1;
    kill(_pid, SIGTERM);
    const bool ended = reapWithin(_stopBound);
    if (!ended) {
      std::fprintf(stderr, "test server %s: still running %lld ms after SIGTERM; killed\n",
                   _name.c_str(), static_cast<long long>(_stopBound.count()));
      kill(_pid, SIGKILL);
      waitpid(_pid, nullptr, 0);
    }
    _pid = -1;
    return ended;
  }

  // The port the server named `name`, 0 when it named none.
  int port(const std::string& name) const {
    auto it = _ports.find(name);
    return it == _ports.end() ? 0 : it->second;
  }

  // The server's first line, without its end (for servers that name more than ports).
  const std::string& firstLine() const { return _firstLine; }

 private:
  static std::vector<std::string> mergedEnvironment(
      const std::vector<std::pair<std::string, std::string>>& added) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      const std::string name = text.substr(0, text.find('='));
      bool replaced = false;
      for (const auto& pair : added) replaced = replaced || pair.first == name;
      if (!replaced) result.push_back(text);
    }
    for (const auto& [name, value] : added) result.push_back(name + "=" + value);
    return result;
  }

  // Reads the first line into _firstLine; false when the start bound passed first or the
  // server closed its output (or ended) before a whole line.
  bool readLine(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + _startBound;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd waiting{fd, POLLIN, 0};
      const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      char buffer[256];
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      const char* end = static_cast<const char*>(std::memchr(buffer, '\n', got));
      _firstLine.append(buffer, end ? end - buffer : got);
      if (end) return true;
    }
  }

  bool reapWithin(Duration bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      const pid_t done = waitpid(_pid, nullptr, WNOHANG);
      if (done == _pid || (done < 0 && errno != EINTR)) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  Duration _startBound, _stopBound;
  pid_t _pid = -1;
  int _input = -1;
  std::string _name;
  std::string _firstLine;
  std::map<std::string, int> _ports;
};

}  // namespace test_support
