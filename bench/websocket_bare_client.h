#pragma once

#include <memory>
#include <string>

namespace bench {

// A WebSocket client written directly on Boost.Beast (plain ws only), for comparison with the
// engine's socket driven from script. Everything runs on the calling thread.
class BareWebSocketClient {
 public:
  BareWebSocketClient();
  ~BareWebSocketClient();
  // Connects and upgrades; false with a message on stderr when that fails.
  bool connect(const std::string& host, int port, const std::string& target);
  // Sends `messages` copies of `text`, keeping `inFlight` unanswered, until every echo came
  // back; the seconds that took, or -1 on a failure.
  double echo(const std::string& text, int messages, int inFlight);
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
};

}  // namespace bench
