#pragma once

// A loopback test server run as a child process, for the network clients' tests and
// benchmarks. The server prints one JSON line naming its ports ({"http": 40001, ...} or
// {"ws":40002,...}) and stops when its standard input closes, so it also ends when the test
// program dies.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

class ServerProcess {
 public:
  ServerProcess() = default;
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess() { stop(); }

  // Runs `argv` (argv[0] the program's path) with `env` added to the environment; true once the
  // server named at least one port.
  bool start(const std::vector<std::string>& argv,
             const std::vector<std::pair<std::string, std::string>>& env = {}) {
    int out[2], in[2];
    if (argv.empty() || pipe(out) != 0) return false;
    if (pipe(in) != 0) {
      close(out[0]);
      close(out[1]);
      return false;
    }
    _pid = fork();
    if (_pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(in[0], STDIN_FILENO);
      for (int fd : {out[0], out[1], in[0], in[1]}) close(fd);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> args;
      for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    _input = in[1];
    std::string line;
    char c;
    while (_pid > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const std::regex entry("\"(\\w+)\":\\s*(\\d+)");
    for (std::sregex_iterator it(line.begin(), line.end(), entry), end; it != end; ++it)
      _ports[(*it)[1]] = std::stoi((*it)[2]);
    return !_ports.empty();
  }

  void stop() {
    if (_pid <= 0) return;
    close(_input);
    kill(_pid, SIGTERM);
    waitpid(_pid, nullptr, 0);
    _pid = -1;
  }

  // The port the server named `name`, 0 when it named none.
  int port(const std::string& name) const {
    auto it = _ports.find(name);
    return it == _ports.end() ? 0 : it->second;
  }

 private:
  pid_t _pid = -1;
  int _input = -1;
  std::map<std::string, int> _ports;
};

}  // namespace test_support
