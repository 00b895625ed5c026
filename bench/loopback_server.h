/*
 * Starting binds the listener, builds the single response and launches the accept loop, which
 * hands each accepted socket to a thread of its own. Those threads read the response without a
 * lock, as it is complete before the first of them exists. Stopping ends the accept loop first,
 * then the connection threads.
 */
#pragma once

// A keep-alive HTTP/1.1 server on 127.0.0.1 for the network benchmarks: one thread per
// connection, every request answered with the same body of the size given to start.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// A listening socket on 127.0.0.1 with a port the kernel chose (*port); -1 when there is none.
inline int listenOnLoopback(int backlog, int* port) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) return -1;
  const int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The zeroed port lets bind pick a free one, which getsockname then writes back into address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, backlog) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(listener);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return listener;
}

class LoopbackServer {
 public:
  bool start(size_t bodySize) {
    _listener = listenOnLoopback(256, &_port);
    if (_listener < 0) return false;
    _response = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                std::to_string(bodySize) + "\r\n\r\n" + std::string(bodySize, 'x');
    _acceptor = std::thread([this] { acceptLoop(); });
    return true;
  }

  void stop() {
    shutdown(_listener, SHUT_RDWR);
    close(_listener);
    // Joined before the mutex is taken, since acceptLoop locks it to record a connection;
    // afterwards neither vector can grow.
    if (_acceptor.joinable()) _acceptor.join();
    std::lock_guard<std::mutex> lock(_mutex);
    // Wakes threads blocked in recv, which then returns 0, so the joins below can finish.
    for (int fd : _connections) shutdown(fd, SHUT_RDWR);
    for (std::thread& t : _threads) t.join();
  }

  int port() const { return _port; }

 private:
  void acceptLoop() {
    for (;;) {
      const int fd = accept(_listener, nullptr, nullptr);
      if (fd < 0) return;
      std::lock_guard<std::mutex> lock(_mutex);
      _connections.push_back(fd);
      _threads.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      size_t end;
      // One recv may bring several requests or part of one: two and a half give two responses and
      // leave the half pending. A request ends at its blank line, so it must carry no body.
      while ((end = pending.find("\r\n\r\n")) != std::string::npos) {
        pending.erase(0, end + 4);
        // Without MSG_NOSIGNAL, sending to a closed peer would raise SIGPIPE and by default end
        // the process.
        if (send(fd, _response.data(), _response.size(), MSG_NOSIGNAL) < 0) return;
      }
    }
    close(fd);
  }

  int _listener = -1;
  int _port = 0;
  std::string _response;
  std::thread _acceptor;
  std::mutex _mutex;
  std::vector<int> _connections;
  std::vector<std::thread> _threads;
};

}  // namespace bench
