#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gale {
namespace network {

// The WebSocket wire layer: RFC 6455 client connections (plain and TLS) on one network thread
// shared by every connection, with their events handed to the main thread. This header is all
// that the rest of the engine sees of it; the WebSocket library stays inside
// WebSocketTransport.cpp.
//
// Threads: everything here is called on the main thread, and every listener call and timer
// function runs there too, during the director's update (through a MainThreadQueue onto
// gale::MainThread, so nothing is lost across a director reset or a scheduler swap). Events of one
// connection keep their order, and events of all connections and timers keep the order in which the
// network thread saw them.

// Why a connection failed.
enum class WebSocketFailure {
  CONNECTION,         // name resolution, refused or broken TCP connection
  TLS,                // CA file unusable, TLS handshake, certificate or host-name verification
  HANDSHAKE,          // the server did not accept the WebSocket upgrade as offered
  PROTOCOL,           // a frame or message that breaks the protocol
  MESSAGE_TOO_LARGE,  // an incoming message above the size limit
  TIME_OUT,           // the connection did not open in time
};

struct WebSocketEndpoint {
  bool secure = false;
  std::string host;       // a name or an address (IPv6 without brackets)
  std::string port;       // decimal
  std::string authority;  // the Host header: host (IPv6 in brackets) and a port not the default
  std::string target;     // path and query, at least "/"
};

struct WebSocketOptions {
  WebSocketEndpoint endpoint;
  std::vector<std::string> protocols;  // offered sub-protocols, in order
  std::string caFile;                  // the trust store for TLS; empty: the system's
  std::size_t maxMessageSize = 16u << 20;
  std::chrono::milliseconds openTimeout{30000};  // connect, TLS and upgrade together
  std::chrono::milliseconds closeTimeout{5000};  // the closing handshake
};

// Receives one connection's events on the main thread: onOpened at most once, then messages,
// then at most one onFailed, and onClosed exactly once, last.
class WebSocketListener {
 public:
  virtual ~WebSocketListener() = default;
  virtual void onOpened(const std::string& protocol) = 0;
  virtual void onMessage(std::string& bytes, bool binary) = 0;
  virtual void onFailed(WebSocketFailure failure, const std::string& detail) = 0;
  virtual void onClosed() = 0;
};

// The main thread's handle of one connection. Destroying it drops the connection at once (no
// closing handshake) and no listener call comes after that.
class WebSocketConnection {
 public:
  // Starts connecting; `listener` must outlive the handle.
  static std::unique_ptr<WebSocketConnection> open(const WebSocketOptions& options,
                                                   WebSocketListener* listener);
  virtual ~WebSocketConnection() = default;

  // Queues a text or binary message; messages go out in order. Dropped unless the connection
  // is open (as the network thread sees it).
  virtual void send(std::string bytes, bool binary) = 0;
  // Sends what is queued, then runs the closing handshake (code 1000), which is cut off after
  // the close timeout. Before the connection opened, this fails it.
  virtual void close() = 0;

 protected:
  WebSocketConnection() = default;
};

// A one-shot timer on the network thread whose function runs on the main thread, in order
// with the connections' events. Destroying it first means the function never runs.
class NetworkTimer {
 public:
  static std::unique_ptr<NetworkTimer> start(std::chrono::milliseconds delay,
                                             std::function<void()> expired);
  virtual ~NetworkTimer() = default;

 protected:
  NetworkTimer() = default;
};

// Stops the network thread: every connection is dropped at once, timers are cancelled and
// events not yet delivered are discarded. Connections and timers opened later start it again.
void stopWebSocketNetwork();

}  // namespace network
}  // namespace gale
