/*
 * Puts a readyState and delegate calls in front of a WebSocketConnection. A successful init
 * registers the socket in a shared set and opens the connection, which reports back through the
 * listener methods; these update the state before they call the delegate. The socket stays in the
 * set until onClosed or its destructor removes it, and closeAllConnections uses the set to find
 * those still owed an onClose. The set has no lock, so all of this belongs on the main thread.
 */
#include "engine/network/WebSocket.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "engine/base/Log.h"
#include "engine/base/RefPtr.h"
#include "engine/network/WebSocketHandshake.h"
#include "engine/network/WebUrl.h"
#include "engine/platform/FileUtils.h"

namespace gale {
namespace network {

namespace {

// Sockets whose onClose is still to come (main thread).
std::unordered_set<WebSocket*>& awaitingClose() {
  static std::unordered_set<WebSocket*> sockets;
  return sockets;
}

}  // namespace

WebSocket::WebSocket() = default;

WebSocket::~WebSocket() {
  // Without this, closeAllConnections would later follow a pointer to a destroyed socket.
  awaitingClose().erase(this);
  // Dropped here while all members still exist; left to member destruction, the connection would
  // go after the URL and protocol strings.
  _connection.reset();
}

bool WebSocket::init(Delegate& delegate, const std::string& url,
                     const std::vector<std::string>* protocols, const std::string& caFilePath) {
  if (_initialised) {
    log("WebSocket: init refused, the socket is already initialised");
    return false;
  }
  // Members stay unchanged until every check has passed, so a refused init can be tried again with
  // other arguments.
  WebUrl parsed;
  if (!WebUrl::parse(url, &parsed) || (parsed.scheme != "ws" && parsed.scheme != "wss")) {
    log("WebSocket: \"%s\" is not a ws:// or wss:// URL with a host", printableUrl(url).c_str());
    return false;
  }
  WebSocketOptions options;
  if (protocols != nullptr) {
    for (const std::string& protocol : *protocols) {
      if (!isHttpToken(protocol) ||
          std::count(protocols->begin(), protocols->end(), protocol) > 1) {
        log("WebSocket: the sub-protocol \"%s\" is not a token or is offered twice",
            printableText(protocol).c_str());
        return false;
      }
    }
    options.protocols = *protocols;
  }
  options.endpoint.secure = parsed.scheme == "wss";
  options.endpoint.host = parsed.host;
  options.endpoint.port = parsed.port;
  options.endpoint.authority = parsed.authority();
  options.endpoint.target = parsed.target();
  options.maxMessageSize = kMaxMessageSize;
  if (!caFilePath.empty()) {
    const std::string found = FileUtils::getInstance()->fullPathForFilename(caFilePath);
    // A file that is not found keeps its given name, so the option is not left empty as if no CA
    // file had been asked for.
    options.caFile = found.empty() ? caFilePath : found;
  }

  _initialised = true;
  _delegate = &delegate;
  _url = url;
  _state = State::CONNECTING;
  // State, delegate and registration are in place before open receives `this` as its listener.
  awaitingClose().insert(this);
  _connection = WebSocketConnection::open(options, this);
  return true;
}

void WebSocket::send(const std::string& message) {
  // OPEN also guarantees that `_connection` exists: it is set by a callback of the connection, and
  // closeAllConnections moves to CLOSED right after dropping it.
  if (_state != State::OPEN) {
    log("WebSocket %s: a text message was dropped, the socket is not open (readyState %d)",
        loggedUrl().c_str(), static_cast<int>(_state));
    return;
  }
  _connection->send(message, false);
}

void WebSocket::send(const unsigned char* binaryMsg, unsigned int len) {
  if (_state != State::OPEN) {
    log("WebSocket %s: a binary message was dropped, the socket is not open (readyState %d)",
        loggedUrl().c_str(), static_cast<int>(_state));
    return;
  }
  std::string bytes;
  // A null pointer sends an empty message, whatever `len` says.
  if (binaryMsg != nullptr) bytes.assign(reinterpret_cast<const char*>(binaryMsg), len);
  _connection->send(std::move(bytes), true);
}

void WebSocket::closeAsync() {
  // The state is already CONNECTING before init, when `_connection` is still null, so the state
  // alone is not enough to check.
  if (!_initialised || (_state != State::CONNECTING && _state != State::OPEN)) return;
  _state = State::CLOSING;
  _connection->close();
}

void WebSocket::closeAllConnections() {
  stopWebSocketNetwork();
  // Works on a copy because onClosed erases from the set, which would invalidate an iterator
  // walking it.
  std::vector<WebSocket*> open(awaitingClose().begin(), awaitingClose().end());
  for (WebSocket* socket : open) {
    // An earlier socket's onClose may have released this one.
    if (awaitingClose().count(socket) == 0) continue;
    socket->_connection.reset();
    socket->onClosed();
  }
}

void WebSocket::onOpened(const std::string& protocol) {
  RefPtr<WebSocket> self(this);
  _protocol = protocol;
  // After closeAsync the state is CLOSING and must not go back to OPEN; the delegate still gets
  // its onOpen.
  if (_state == State::CONNECTING) _state = State::OPEN;
  _delegate->onOpen(this);
}

void WebSocket::onMessage(std::string& bytes, bool binary) {
  RefPtr<WebSocket> self(this);
  Data data;
  // No copy is made: the delegate sees the caller's buffer, and `len` counts any zero bytes inside
  // it.
  data.bytes = bytes.c_str();
  data.len = bytes.size();
  data.isBinary = binary;
  _delegate->onMessage(this, data);
}

void WebSocket::onFailed(WebSocketFailure failure, const std::string& detail) {
  RefPtr<WebSocket> self(this);
  // A failure that closeAsync itself caused (closing before the socket opened) is expected.
  if (_state != State::CLOSING)
    log("WebSocket %s: %s: %s", loggedUrl().c_str(), describeError(failure),
        printableText(detail, 400).c_str());
  // Already CLOSED during onError, so a send from there is dropped and closeAsync does nothing.
  // The socket stays registered, as its onClose is still due.
  _state = State::CLOSED;
  _delegate->onError(this, failure);
}

void WebSocket::onClosed() {
  RefPtr<WebSocket> self(this);
  _state = State::CLOSED;
  // Removed before the delegate runs, so a closeAllConnections called from onClose does not close
  // this socket a second time.
  awaitingClose().erase(this);
  _delegate->onClose(this);
}

const char* WebSocket::describeError(ErrorCode error) {
  switch (error) {
    case ErrorCode::CONNECTION:
      return "connection failed";
    case ErrorCode::TLS:
      return "TLS failed";
    case ErrorCode::HANDSHAKE:
      return "handshake failed";
    case ErrorCode::PROTOCOL:
      return "protocol error";
    case ErrorCode::MESSAGE_TOO_LARGE:
      return "message too large";
    case ErrorCode::TIME_OUT:
      return "timed out";
  }
  return "failed";
}

std::string WebSocket::loggedUrl() const { return printableUrl(_url); }

}  // namespace network
}  // namespace gale
