#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/network/WebSocketTransport.h"

namespace gale {
namespace network {

// A WebSocket client connection (ws:// and wss://) in the shape scripts know from browsers. The
// connection runs on the shared network thread (WebSocketTransport); the delegate is called on
// the main thread.
//
// Life of one socket: init starts connecting (CONNECTING) -> onOpen (OPEN) -> onMessage for
// every whole message -> closeAsync (CLOSING) or the peer's close -> onClose (CLOSED). A failed
// connection or a broken one calls onError first. onClose comes exactly once for every socket
// whose init succeeded, whatever happens, also when nobody but the connection holds the socket
// any more (the delegate's references may depend on it). The socket retains itself while it
// calls its delegate, so a delegate may release it from any call.
//
// TLS (wss): the server's certificate chain is verified against the system's certificates, or
// only against the given CA file, and its name against the URL's host; the host name goes out
// as server name indication. A CA file that cannot be loaded fails the connection.
class WebSocket : public Ref, private WebSocketListener {
 public:
  enum class State { CONNECTING = 0, OPEN = 1, CLOSING = 2, CLOSED = 3 };
  using ErrorCode = WebSocketFailure;

  // One whole message. `bytes` is never null (an empty message points at an empty text).
  struct Data {
    const char* bytes = "";
    std::size_t len = 0;
    bool isBinary = false;
  };

  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void onOpen(WebSocket* ws) = 0;
    virtual void onMessage(WebSocket* ws, const Data& data) = 0;
    virtual void onClose(WebSocket* ws) = 0;
    virtual void onError(WebSocket* ws, const ErrorCode& error) = 0;
  };

  // Incoming messages above this size fail the connection.
  static constexpr std::size_t kMaxMessageSize = 16u << 20;

  WebSocket();
  ~WebSocket() override;

  // Starts connecting to `url` (ws or wss, with a host). `protocols` null or empty offers no
  // sub-protocol; every offered one must be an HTTP token, and none twice. `caFilePath` (found
  // through the file search paths unless absolute) replaces the system's certificates for this
  // socket. False, with nothing started, for a URL or protocol list that cannot be used or a
  // socket that was already initialised; the delegate must then outlive the socket's onClose.
  bool init(Delegate& delegate, const std::string& url,
            const std::vector<std::string>* protocols = nullptr,
            const std::string& caFilePath = "");

  // A text message, or a binary one. Dropped with a logged error unless the socket is open.
  void send(const std::string& message);
  void send(const unsigned char* binaryMsg, unsigned int len);
  // Starts the closing handshake (code 1000), cut off after 5 s. Before the socket opened,
  // this fails the connection (onError, onClose). Later calls do nothing.
  void closeAsync();

  State getReadyState() const { return _state; }
  const std::string& getUrl() const { return _url; }
  // The sub-protocol the server chose; "" until the socket opened or when it chose none.
  const std::string& getProtocol() const { return _protocol; }
  Delegate* getDelegate() const { return _delegate; }

  // A short text for the error, such as "connection failed".
  static const char* describeError(ErrorCode error);

  // At the end of the process: stops the network thread and gives every socket whose onClose
  // has not come yet its onClose now (so their holders let go).
  static void closeAllConnections();

 private:
  void onOpened(const std::string& protocol) override;
  void onMessage(std::string& bytes, bool binary) override;
  void onFailed(WebSocketFailure failure, const std::string& detail) override;
  void onClosed() override;
  // The URL without its query, which may carry credentials, for log lines.
  std::string loggedUrl() const;

  Delegate* _delegate = nullptr;
  std::unique_ptr<WebSocketConnection> _connection;
  State _state = State::CONNECTING;
  bool _initialised = false;
  std::string _url;
  std::string _protocol;
};

}  // namespace network
}  // namespace gale
