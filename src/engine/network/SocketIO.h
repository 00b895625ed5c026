#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/network/WebSocket.h"
#include "engine/network/WebSocketTransport.h"

namespace gale {
namespace network {

class SIOClient;

// Socket.IO 2 clients (Engine.IO 3) over the engine's WebSocket: the WebSocket transport only,
// at "/socket.io/?EIO=3&transport=websocket" plus the URL's own query; the URL's path is the
// namespace. Every connect opens a connection and a client of its own.
class SocketIO {
 public:
  // Receives a client's events on the main thread. The client reports through three calls:
  //   dispatchScriptEvent: "connect" (empty data) once the namespace is connected, "message"
  //     and every named event with its data text;
  //   onError: the connection failed or was lost, an error packet (with its data), or no pong;
  //   onClose: exactly once per client, last, whatever ended it ("disconnect").
  class SIODelegate {
   public:
    virtual ~SIODelegate() = default;
    // Part of the interface's shape; the client reports connections and messages through
    // dispatchScriptEvent instead.
    virtual void onConnect(SIOClient* /*client*/) {}
    virtual void onMessage(SIOClient* /*client*/, const std::string& /*data*/) {}
    virtual void onClose(SIOClient* client) = 0;
    virtual void onError(SIOClient* client, const std::string& data) = 0;
    virtual void dispatchScriptEvent(SIOClient* client, const std::string& eventName,
                                     const std::string& data) = 0;
  };

  // A new client connecting to `uri` (http, https, ws or wss), or null for a URL it cannot
  // use. The client holds one reference of its own until its onClose has been delivered;
  // `delegate` must stay alive until then.
  static SIOClient* connect(const std::string& uri, SIODelegate& delegate,
                            const std::string& caFilePath = "");
};

// One Socket.IO connection to one namespace. Events emitted before the namespace is connected
// wait and go out once it is; events emitted after the end are dropped with a log line.
// Binary events and acknowledgements are not supported: they are logged and dropped.
class SIOClient : public Ref, private WebSocket::Delegate {
 public:
  // emit("message", text).
  void send(const std::string& text);
  // Sends the event `name` with `payload`: inserted as JSON when it is JSON text, as a JSON
  // string otherwise, and no argument at all when it is empty.
  void emit(const std::string& eventName, const std::string& payload);
  // Leaves the namespace and closes the connection; onClose follows.
  void disconnect();

  // Null until setTag.
  const char* getTag() const { return _tag ? _tag->c_str() : nullptr; }
  void setTag(const std::string& tag) { _tag = tag; }
  SocketIO::SIODelegate* getDelegate() const { return _delegate; }
  const std::string& getUri() const { return _uri; }
  bool isConnected() const { return _state == State::CONNECTED; }

  // How long the connection may take from connect until the namespace is joined: past it the
  // client reports an error and ends ("error", then "disconnect"). A server that never opens
  // Engine.IO (one that refuses this protocol version) or never joins the namespace ends so.
  static constexpr std::chrono::milliseconds kOpenLimit{20000};

  // Engine.IO's defaults, until the server's open packet says otherwise.
  static constexpr long kDefaultPingInterval = 25000;
  static constexpr long kDefaultPingTimeout = 5000;

 private:
  friend class SocketIO;
  enum class State { CONNECTING, CONNECTED, CLOSED };

  SIOClient(SocketIO::SIODelegate& delegate, std::string uri, std::string nsp);
  ~SIOClient() override;
  bool open(const std::string& socketUrl, const std::string& caFilePath);

  void onOpen(WebSocket* ws) override;
  void onMessage(WebSocket* ws, const WebSocket::Data& data) override;
  void onClose(WebSocket* ws) override;
  void onError(WebSocket* ws, const WebSocket::ErrorCode& error) override;

  void onEngineText(const std::string& text);
  void onPacket(const std::string& text);
  void sendPacket(const std::string& packet);
  void armPing();
  void onPingDue();
  void onPongMissing();
  void onOpenLimitPassed();
  // Reports `error` (unless this side is leaving anyway) and closes the connection.
  void failWith(const std::string& error);
  void closeConnection();
  std::string loggedUri() const;

  SocketIO::SIODelegate* _delegate;
  WebSocket* _socket = nullptr;  // one reference
  std::string _uri;
  std::string _nsp;
  std::optional<std::string> _tag;
  State _state = State::CONNECTING;
  bool _leaving = false;  // disconnect, the server's goodbye or a failure: no more errors
  std::vector<std::string> _waiting;  // packets emitted before the namespace connected
  long _pingInterval = kDefaultPingInterval;
  long _pingTimeout = kDefaultPingTimeout;
  std::unique_ptr<NetworkTimer> _pingTimer;
  std::unique_ptr<NetworkTimer> _pongTimer;
  std::unique_ptr<NetworkTimer> _openTimer;  // until the namespace is joined
  int _attachmentsToSkip = 0;
};

}  // namespace network
}  // namespace gale
