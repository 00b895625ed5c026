/*
 * Turns a Socket.IO URL into a WebSocket connection and runs Engine.IO framing and Socket.IO
 * packets over it. Incoming text passes from onMessage through onEngineText, which strips the
 * Engine.IO type character, to onPacket, which reports to the delegate; outgoing events take the
 * reverse path through emit and sendPacket. _state follows the connection, while _leaving marks a
 * close that has begun but not finished, so that further errors and emits are suppressed. Whatever
 * ends the connection, the socket's onClose does the final cleanup and gives up the client's own
 * reference.
 */
#include "engine/network/SocketIO.h"

#include <chrono>
#include <utility>

#include "engine/base/Log.h"
#include "engine/base/RefPtr.h"
#include "engine/network/SocketIOPacket.h"
#include "engine/network/WebUrl.h"

namespace gale {
namespace network {

SIOClient* SocketIO::connect(const std::string& uri, SIODelegate& delegate,
                             const std::string& caFilePath) {
  WebUrl url;
  const bool parsed = WebUrl::parse(uri, &url);
  if (!parsed || (url.scheme != "http" && url.scheme != "https" && url.scheme != "ws" &&
                  url.scheme != "wss")) {
    log("SocketIO: \"%s\" is not an http, https, ws or wss URL with a host",
        printableUrl(uri).c_str());
    return nullptr;
  }
  const bool secure = url.scheme == "https" || url.scheme == "wss";
  std::string socketUrl = std::string(secure ? "wss" : "ws") + "://" + url.authority() +
                          "/socket.io/?EIO=3&transport=websocket";
  if (!url.query.empty()) socketUrl += "&" + url.query;

  auto* client = new SIOClient(delegate, uri, url.path);
  if (!client->open(socketUrl, caFilePath)) {
    // A failed start is reported by the null result alone, without onError or onClose from here;
    // the destructor releases the socket that open created.
    client->release();
    return nullptr;
  }
  return client;
}

SIOClient::SIOClient(SocketIO::SIODelegate& delegate, std::string uri, std::string nsp)
    : _delegate(&delegate), _uri(std::move(uri)), _nsp(std::move(nsp)) {}

SIOClient::~SIOClient() {
  _openTimer.reset();
  _pingTimer.reset();
  _pongTimer.reset();
  if (_socket != nullptr) _socket->release();
}

bool SIOClient::open(const std::string& socketUrl, const std::string& caFilePath) {
  _socket = new WebSocket();
  if (!_socket->init(*this, socketUrl, nullptr, caFilePath)) return false;
  // One limit covers both the WebSocket handshake and joining the namespace; only the namespace's
  // CONNECT packet or the end of the connection stops it.
  _openTimer = NetworkTimer::start(kOpenLimit, [this] { onOpenLimitPassed(); });
  return true;
}

void SIOClient::send(const std::string& text) { emit("message", text); }

void SIOClient::emit(const std::string& eventName, const std::string& payload) {
  const std::string packet =
      sio::encodePacket(sio::PacketType::EVENT, _nsp, sio::eventArray(eventName, payload));
  if (_state == State::CLOSED || _leaving) {
    log("SocketIO %s: the event \"%s\" was dropped, the client is disconnected",
        loggedUri().c_str(), printableText(eventName).c_str());
    return;
  }
  // The packet is stored already encoded, and onPacket sends the waiting ones in emit order once
  // the namespace is joined.
  if (_state == State::CONNECTING) {
    _waiting.push_back(packet);
    return;
  }
  sendPacket(packet);
}

void SIOClient::disconnect() {
  if (_state == State::CLOSED || _leaving) return;
  // Set before anything is sent, so a second disconnect returns at once and errors during the
  // close stay silent. _state changes only when onClose arrives.
  _leaving = true;
  if (_socket->getReadyState() == WebSocket::State::OPEN)
    sendPacket(sio::encodePacket(sio::PacketType::DISCONNECT, _nsp, ""));
  closeConnection();
}

void SIOClient::sendPacket(const std::string& packet) {
  // The Engine.IO type character goes in front of the Socket.IO packet: in the root namespace,
  // send("hi") leaves as 42["message","hi"], where 4 is the Engine.IO message and 2 the event.
  _socket->send(std::string(1, static_cast<char>(sio::EngineType::MESSAGE)) + packet);
}

void SIOClient::closeConnection() {
  // The timers go first, so that no ping or timeout fires while the socket is closing.
  _openTimer.reset();
  _pingTimer.reset();
  _pongTimer.reset();
  _socket->closeAsync();
}

void SIOClient::failWith(const std::string& error) {
  if (_state == State::CLOSED || _leaving) return;
  // The delegate may drop its references during onError, yet closeConnection still uses the
  // members afterwards.
  RefPtr<SIOClient> self(this);
  // Raised before the delegate is told, so a disconnect called from its onError does nothing and
  // the close happens once, below.
  _leaving = true;
  _delegate->onError(this, error);
  closeConnection();
}

// ---- What the WebSocket reports ---------------------------------------------------------------

void SIOClient::onOpen(WebSocket*) {
  // Nothing to do until the server's Engine.IO open packet.
}

void SIOClient::onMessage(WebSocket*, const WebSocket::Data& data) {
  if (_state == State::CLOSED) return;
  RefPtr<SIOClient> self(this);
  if (data.isBinary) {
    // Binary frames announced by a dropped binary packet are swallowed quietly: with 2
    // attachments, the next two pass without a log line and a third is logged.
    if (_attachmentsToSkip > 0)
      --_attachmentsToSkip;
    else
      log("SocketIO %s: a binary frame was dropped", loggedUri().c_str());
    return;
  }
  onEngineText(std::string(data.bytes, data.len));
}

void SIOClient::onError(WebSocket*, const WebSocket::ErrorCode& error) {
  failWith(WebSocket::describeError(error));
}

void SIOClient::onClose(WebSocket*) {
  if (_state == State::CLOSED) return;
  RefPtr<SIOClient> self(this);
  // CLOSED is set before the delegate hears of it, so an emit or disconnect made from its onClose
  // has no effect on the ended connection.
  _state = State::CLOSED;
  _openTimer.reset();
  _pingTimer.reset();
  _pongTimer.reset();
  _waiting.clear();
  _delegate->onClose(this);
  // Balanced by `self`, which keeps the object alive until this method returns even if this was
  // the last other reference.
  release();  // the connection's own reference
}

// ---- Engine.IO and Socket.IO ------------------------------------------------------------------

void SIOClient::onEngineText(const std::string& text) {
  // The type is read from text[0], so an empty packet has to be turned away first.
  if (text.empty()) {
    log("SocketIO %s: an empty Engine.IO packet was dropped", loggedUri().c_str());
    return;
  }
  const std::string body = text.substr(1);
  switch (static_cast<sio::EngineType>(text[0])) {
    case sio::EngineType::OPEN:
      if (!sio::decodeOpen(body, &_pingInterval, &_pingTimeout)) {
        log("SocketIO %s: the Engine.IO open packet could not be read; defaults are used",
            loggedUri().c_str());
      }
      // The root namespace is joined by the server on its own; any other is asked for.
      if (_nsp != "/") sendPacket(sio::encodePacket(sio::PacketType::CONNECT, _nsp, ""));
      armPing();
      break;
    case sio::EngineType::CLOSE:
      // The server's goodbye counts as a normal end: the delegate gets onClose without an onError.
      _leaving = true;
      closeConnection();
      break;
    case sio::EngineType::PING:
      // The pong carries back whatever text came with the ping.
      _socket->send(std::string(1, static_cast<char>(sio::EngineType::PONG)) + body);
      break;
    case sio::EngineType::PONG:
      // Cancels the deadline; the next ping starts a fresh one.
      _pongTimer.reset();
      break;
    case sio::EngineType::MESSAGE:
      onPacket(body);
      break;
    case sio::EngineType::UPGRADE:
    case sio::EngineType::NOOP:
      break;
    default:
      log("SocketIO %s: an unknown Engine.IO packet was dropped", loggedUri().c_str());
  }
}

void SIOClient::onPacket(const std::string& text) {
  sio::Packet packet;
  if (!sio::decodePacket(text, &packet)) {
    log("SocketIO %s: a malformed Socket.IO packet was dropped", loggedUri().c_str());
    return;
  }
  if (packet.nsp != _nsp) return;  // another namespace's traffic
  switch (packet.type) {
    case sio::PacketType::CONNECT: {
      // A repeated CONNECT is ignored, so "connect" is dispatched at most once per client.
      if (_state != State::CONNECTING) return;
      _state = State::CONNECTED;
      _openTimer.reset();
      std::vector<std::string> waiting;
      // The queue is emptied before the delegate hears "connect", so events it emits from that
      // callback follow those emitted earlier.
      waiting.swap(_waiting);
      for (const std::string& queued : waiting) sendPacket(queued);
      _delegate->dispatchScriptEvent(this, "connect", "");
      break;
    }
    case sio::PacketType::DISCONNECT:
      _leaving = true;
      closeConnection();
      break;
    case sio::PacketType::EVENT: {
      std::string name, data;
      if (!sio::decodeEvent(packet.data, &name, &data)) {
        log("SocketIO %s: an event without a name was dropped", loggedUri().c_str());
        return;
      }
      if (packet.hasId)
        log("SocketIO %s: the event \"%s\" asks for an acknowledgement, which is not sent",
            loggedUri().c_str(), printableText(name).c_str());
      _delegate->dispatchScriptEvent(this, name, data);
      break;
    }
    case sio::PacketType::ERROR:
      // An error packet is only passed on; unlike failWith, it leaves the connection open.
      _delegate->onError(this, sio::dataText(packet.data));
      break;
    case sio::PacketType::ACK:
      log("SocketIO %s: an acknowledgement was dropped", loggedUri().c_str());
      break;
    case sio::PacketType::BINARY_EVENT:
    case sio::PacketType::BINARY_ACK:
      // The attachments follow as separate binary frames, which onMessage counts down from this
      // number.
      _attachmentsToSkip = packet.attachments;
      log("SocketIO %s: a binary event was dropped", loggedUri().c_str());
      break;
  }
}

// Called once for the open packet and then by onPingDue after each ping, which keeps the pings
// repeating.
void SIOClient::armPing() {
  _pingTimer =
      NetworkTimer::start(std::chrono::milliseconds(_pingInterval), [this] { onPingDue(); });
}

void SIOClient::onPingDue() {
  if (_state == State::CLOSED || _leaving) return;
  _socket->send(std::string(1, static_cast<char>(sio::EngineType::PING)));
  // A running deadline is left alone, so it counts from the first unanswered ping and later pings
  // cannot postpone it. With the default values, the ping goes out 25 s after the open packet and
  // silence fails the connection at 30 s.
  if (!_pongTimer)
    _pongTimer =
        NetworkTimer::start(std::chrono::milliseconds(_pingTimeout), [this] { onPongMissing(); });
  armPing();
}

void SIOClient::onPongMissing() { failWith("ping timeout"); }

void SIOClient::onOpenLimitPassed() {
  if (_state != State::CONNECTING) return;
  // The limit is held in milliseconds, so 20000 is printed as 20 s.
  const std::string error =
      "the Socket.IO connection did not open within " + std::to_string(kOpenLimit.count() / 1000) +
      " s (the server never opened Engine.IO 3 or never joined the namespace)";
  log("SocketIO %s: %s", loggedUri().c_str(), error.c_str());
  failWith(error);
}

std::string SIOClient::loggedUri() const { return printableUrl(_uri); }

}  // namespace network
}  // namespace gale
