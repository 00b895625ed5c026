// The only unit that sees Boost.Beast and Asio: they are heavy to compile, so nothing else
// includes them.
#include "engine/network/WebSocketTransport.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "engine/base/Log.h"
#include "engine/base/ThreadReport.h"
#include "engine/network/MainThreadQueue.h"
#include "engine/network/WebSocketHandshake.h"

namespace gale {
namespace network {

namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using error_code = boost::system::error_code;

// The rate policy of a connection's TCP stream: no limits, and a call before every write. The
// library fails a connection on a bad frame, and answers a peer's close frame, by writing a close
// frame of its own and then waiting for the peer to end the TCP connection before its read
// reports anything; the call shows that moment, so the failure reaches script at once and that
// wait gets the closing limit.
class WriteWatch {
 public:
  std::function<void()> beforeWrite;

 private:
  friend class beast::rate_policy_access;
  static constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

  std::size_t available_read_bytes() const noexcept { return kAll; }
  std::size_t available_write_bytes() const noexcept {
    try {
      if (beforeWrite) beforeWrite();
    } catch (...) {
      // Only a failed allocation can get here; the read still reports how the connection ended.
    }
    return kAll;
  }
  void transfer_read_bytes(std::size_t) const noexcept {}
  void transfer_write_bytes(std::size_t) const noexcept {}
  void on_timer() const noexcept {}
};

using WatchedTcp = beast::basic_stream<tcp, net::any_io_executor, WriteWatch>;
using PlainStream = websocket::stream<WatchedTcp>;
using TlsStream = websocket::stream<beast::ssl_stream<WatchedTcp>>;
// Incoming data is read in pieces of at most this many bytes, so the size limit of a message is
// checked as it grows.
constexpr std::size_t kReadPiece = 64 * 1024;

// The main thread's side of a connection's events: cleared when the handle goes, so events
// already on their way are dropped. Touched on the main thread only.
struct Channel {
  WebSocketListener* listener = nullptr;
};

// One event on its way to the main thread.
struct Event {
  enum class Kind { OPENED, MESSAGE, FAILED, CLOSED } kind = Kind::CLOSED;
  std::string text;  // protocol, message bytes or failure detail
  bool binary = false;
  WebSocketFailure failure = WebSocketFailure::CONNECTION;
};

void deliver(Channel& channel, Event& event) {
  WebSocketListener* listener = channel.listener;
  if (listener == nullptr) return;
  switch (event.kind) {
    case Event::Kind::OPENED:
      listener->onOpened(event.text);
      break;
    case Event::Kind::MESSAGE:
      listener->onMessage(event.text, event.binary);
      break;
    case Event::Kind::FAILED:
      listener->onFailed(event.failure, event.text);
      break;
    case Event::Kind::CLOSED:
      channel.listener = nullptr;  // nothing may follow
      listener->onClosed();
      break;
  }
}

// The network thread: one io_context run by one thread, and the queue that carries events to
// the main thread. Created on first use; stopWebSocketNetwork deletes it.
class NetworkThread {
 public:
  // Main thread.
  static NetworkThread& running() {
    if (s_current == nullptr) s_current = new NetworkThread();
    return *s_current;
  }
  // The running thread when it is still of `generation`.
  static NetworkThread* ofGeneration(uint64_t generation) {
    return s_current != nullptr && s_current->generation == generation ? s_current : nullptr;
  }
  static void stop() { delete std::exchange(s_current, nullptr); }

  net::io_context context{1};
  MainThreadQueue queue;
  const uint64_t generation = ++s_generations;

 private:
  NetworkThread() : _work(context.get_executor()), _thread([this] { run(); }) {}
  ~NetworkThread() {
    _work.reset();
    context.stop();
    _thread.join();
    queue.close();
    // Destroying the context destroys the handlers it still holds, and with them the sessions.
  }

  // Sessions turn what their steps throw into their own failure; anything else that escapes a
  // handler is logged, and the thread goes on serving the other connections.
  void run() {
    nameCurrentThread("websocket");
    for (;;) {
      try {
        context.run();
        return;
      } catch (...) {
        log("WebSocket network thread: %s", describeCurrentException().c_str());
      }
    }
  }

  net::executor_work_guard<net::io_context::executor_type> _work;
  std::thread _thread;

  static inline NetworkThread* s_current = nullptr;
  static inline uint64_t s_generations = 0;
};

// Runs `function` on the network thread of `generation`; dropped when that thread is gone.
template <typename Function>
void postToNetwork(uint64_t generation, Function&& function) {
  if (NetworkThread* thread = NetworkThread::ofGeneration(generation))
    net::post(thread->context, std::forward<Function>(function));
}

bool isIpAddress(const std::string& host) {
  error_code ec;
  net::ip::make_address(host, ec);
  return !ec;
}

std::string joinProtocols(const std::vector<std::string>& protocols) {
  std::string joined;
  for (const std::string& protocol : protocols) {
    if (!joined.empty()) joined += ", ";
    joined += protocol;
  }
  return joined;
}

// One connection on the network thread. Every member runs there; the pending operations own
// the session, so it lives until its last operation ends.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(NetworkThread& thread, WebSocketOptions options, std::shared_ptr<Channel> channel)
      : _context(thread.context),
        _queue(thread.queue),
        _options(std::move(options)),
        _channel(std::move(channel)),
        _resolver(_context),
        _timer(_context) {}
  virtual ~Session() = default;

  virtual void start() = 0;
  virtual void send(std::string bytes, bool binary) = 0;
  virtual void close() = 0;
  // The handle went: end without events.
  virtual void abort() = 0;

  // Runs one step of the connection on the network thread. Whatever the step throws (a header
  // field the library refuses, memory running out) fails this connection, with its error and
  // close events, instead of leaving the thread.
  template <typename Step>
  void guarded(Step&& step) {
    try {
      step();
    } catch (const std::exception& e) {
      failAfterThrow(e.what());
    } catch (...) {
      failAfterThrow("an unknown error");
    }
  }

 protected:
  enum class State { CONNECTING, OPEN, CLOSING, CLOSED };

  virtual void failAfterThrow(const char* what) = 0;

  void post(Event event) {
    _queue.post(
        [channel = _channel, event = std::move(event)]() mutable { deliver(*channel, event); });
  }

  net::io_context& _context;
  MainThreadQueue& _queue;
  WebSocketOptions _options;
  std::shared_ptr<Channel> _channel;
  tcp::resolver _resolver;
  net::steady_timer _timer;  // the opening or closing limit
  State _state = State::CONNECTING;
};

template <typename Stream>
class SessionOf final : public Session {
  static constexpr bool kSecure = std::is_same<Stream, TlsStream>::value;

 public:
  using Session::Session;

  void start() override {
    armTimer(_options.openTimeout);
    if constexpr (kSecure) {
      if (!prepareTls()) return;
    } else {
      _ws.emplace(_context);
    }
    _resolver.async_resolve(
        _options.endpoint.host, _options.endpoint.port,
        [self = shared()](const error_code& ec, const tcp::resolver::results_type& results) {
          self->guarded([&] { self->onResolved(ec, results); });
        });
  }

  void send(std::string bytes, bool binary) override {
    if (_state != State::OPEN) return;
    _outbox.push_back(Outgoing{std::move(bytes), binary});
    if (!_writing) writeNext();
  }

  void close() override {
    switch (_state) {
      case State::CONNECTING:
        fail(WebSocketFailure::CONNECTION, "closed before the connection opened");
        break;
      case State::OPEN:
        _state = State::CLOSING;
        armTimer(_options.closeTimeout);
        if (!_writing) startClosingHandshake();
        break;
      case State::CLOSING:
      case State::CLOSED:
        break;
    }
  }

  void abort() override { finish(); }

 protected:
  void failAfterThrow(const char* what) override {
    fail(WebSocketFailure::CONNECTION, std::string("the connection failed (") + what + ")");
  }

 private:
  struct Outgoing {
    std::string bytes;
    bool binary = false;
  };

  std::shared_ptr<SessionOf> shared() {
    return std::static_pointer_cast<SessionOf>(shared_from_this());
  }

  bool prepareTls() {
    if constexpr (kSecure) {
      _tls.emplace(ssl::context::tls_client);
      _tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                        ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
      _tls->set_verify_mode(ssl::verify_peer);
      error_code ec;
      const std::string& caFile = _options.caFile;
      if (caFile.empty()) {
        _tls->set_default_verify_paths(ec);
      } else if (::access(caFile.c_str(), R_OK) != 0) {
        fail(WebSocketFailure::TLS,
             "the CA file \"" + caFile + "\" cannot be read (" + std::strerror(errno) + ")");
        return false;
      } else {
        _tls->load_verify_file(caFile, ec);
      }
      if (ec) {
        const std::string what = caFile.empty()
                                     ? std::string("the system's certificates cannot be loaded")
                                     : "the CA file \"" + caFile + "\" cannot be used";
        fail(WebSocketFailure::TLS, what + " (" + ec.message() + ")");
        return false;
      }
      _ws.emplace(_context, *_tls);
      SSL* tls = _ws->next_layer().native_handle();
      const std::string& host = _options.endpoint.host;
      // OpenSSL checks the name during verification: an address against the certificate's IP
      // entries, a host name against its DNS names. Server name indication carries host names
      // only, never addresses.
      if (isIpAddress(host)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls), host.c_str());
      } else {
        SSL_set1_host(tls, host.c_str());
        SSL_set_tlsext_host_name(tls, host.c_str());
      }
    }
    return true;
  }

  void onResolved(const error_code& ec, const tcp::resolver::results_type& results) {
    if (_state != State::CONNECTING) return;
    if (ec)
      return fail(WebSocketFailure::CONNECTION, "cannot resolve the host (" + ec.message() + ")");
    beast::get_lowest_layer(*_ws).async_connect(
        results, [self = shared()](const error_code& connectError, const tcp::endpoint&) {
          self->guarded([&] { self->onConnected(connectError); });
        });
  }

  void onConnected(const error_code& ec) {
    if (_state != State::CONNECTING) return;
    if (ec) return fail(WebSocketFailure::CONNECTION, "cannot connect (" + ec.message() + ")");
    // Messages are small and answered at once: a frame waiting for the acknowledgement of the
    // previous one (Nagle's algorithm) would add a round trip to every exchange.
    error_code ignored;
    beast::get_lowest_layer(*_ws).socket().set_option(tcp::no_delay(true), ignored);
    if constexpr (kSecure) {
      _ws->next_layer().async_handshake(ssl::stream_base::client,
                                        [self = shared()](const error_code& tlsError) {
                                          self->guarded([&] { self->onTlsReady(tlsError); });
                                        });
    } else {
      upgrade();
    }
  }

  void onTlsReady(const error_code& ec) {
    if (_state != State::CONNECTING) return;
    if (ec) {
      std::string detail = "TLS handshake failed (" + ec.message();
      const long verified = SSL_get_verify_result(_ws->next_layer().native_handle());
      if (verified != X509_V_OK)
        detail += std::string(": ") + X509_verify_cert_error_string(verified);
      return fail(WebSocketFailure::TLS, detail + ")");
    }
    upgrade();
  }

  void upgrade() {
    // The size limit is this session's (see onRead): the library's own would fail the connection
    // only once the peer ended it.
    _ws->read_message_max(0);
    _ws->set_option(websocket::stream_base::decorator(
        [offered = joinProtocols(_options.protocols)](websocket::request_type& request) {
          request.set(beast::http::field::user_agent, "Velquist");
          if (!offered.empty()) request.set(beast::http::field::sec_websocket_protocol, offered);
        }));
    _ws->async_handshake(
        _response, _options.endpoint.authority, _options.endpoint.target,
        [self = shared()](const error_code& ec) { self->guarded([&] { self->onUpgraded(ec); }); });
  }

  void onUpgraded(const error_code& ec) {
    if (_state != State::CONNECTING) return;
    if (ec) {
      std::string detail = "the server did not accept the WebSocket upgrade (" + ec.message();
      if (_response.result_int() != 0 &&
          _response.result() != beast::http::status::switching_protocols)
        detail += ", HTTP " + std::to_string(_response.result_int());
      return fail(WebSocketFailure::HANDSHAKE, detail + ")");
    }
    const std::string chosen(_response[beast::http::field::sec_websocket_protocol]);
    std::vector<std::string> extensionFields;
    const auto fields = _response.equal_range(beast::http::field::sec_websocket_extensions);
    for (auto field = fields.first; field != fields.second; ++field)
      extensionFields.emplace_back(field->value());
    // Failing here, before the first read, means no frame is ever taken under terms the client
    // did not agree to.
    const std::string refusal = refusalOfUpgradeAnswer(_options.protocols, chosen, extensionFields);
    if (!refusal.empty()) return fail(WebSocketFailure::HANDSHAKE, refusal);
    _timer.cancel();
    _state = State::OPEN;
    _ws->control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::close) _peerClosed = true;
    });
    beast::get_lowest_layer(*_ws).rate_policy().beforeWrite = [this] { onWriteStarting(); };
    post(Event{Event::Kind::OPENED, chosen});
    readNext();
  }

  // Called (inside the library) before every write. A write while the library has left the open
  // state without us asking is its closing handshake: the answer to the peer's close frame, or
  // the failure of the connection on a bad frame (a reserved opcode, a bad close code, a control
  // frame too long or fragmented). A failure is reported now; either way the wait for the peer
  // to end the TCP connection gets the closing limit.
  void onWriteStarting() {
    if (_state != State::OPEN || _ws->is_open()) return;
    if (!_peerClosed) {
      _state = State::CLOSING;
      _libraryClosing = true;
      Event event{Event::Kind::FAILED, "the server sent a frame that breaks the protocol"};
      event.failure = WebSocketFailure::PROTOCOL;
      post(std::move(event));
    }
    armTimer(_options.closeTimeout);
  }

  void readNext() {
    _ws->async_read_some(_buffer, kReadPiece, [self = shared()](const error_code& ec, std::size_t) {
      self->guarded([&] { self->onRead(ec); });
    });
  }

  void onRead(const error_code& ec) {
    if (_state == State::CLOSED) return;
    if (ec) return endWith(ec);
    if (_state != State::OPEN) return;
    if (_buffer.size() > _options.maxMessageSize) {
      return failAndClose(
          WebSocketFailure::MESSAGE_TOO_LARGE,
          "a message larger than " + std::to_string(_options.maxMessageSize) + " bytes arrived",
          websocket::close_code::too_big);
    }
    if (!_ws->is_message_done()) return readNext();
    const auto data = _buffer.data();
    Event event{Event::Kind::MESSAGE,
                std::string(static_cast<const char*>(data.data()), data.size()), _ws->got_binary()};
    _buffer.consume(_buffer.size());
    post(std::move(event));
    readNext();
  }

  // Reports the failure now and ends the connection with a closing handshake of ours (code
  // `code`), under the closing limit.
  void failAndClose(WebSocketFailure failure, std::string detail, websocket::close_code code) {
    Event event{Event::Kind::FAILED, std::move(detail)};
    event.failure = failure;
    post(std::move(event));
    _state = State::CLOSING;
    _closeCode = code;
    // Nothing more is sent; a write under way (the front of the outbox) ends on its own.
    if (_writing)
      _outbox.erase(std::next(_outbox.begin()), _outbox.end());
    else
      _outbox.clear();
    armTimer(_options.closeTimeout);
    if (!_writing) startClosingHandshake();
  }

  // The read side ended: a closing handshake (either side's) or a failure.
  void endWith(const error_code& ec) {
    if (ec == websocket::error::closed || _state == State::CLOSING) return finish();
    if (ec.category() == make_error_code(websocket::error::closed).category())
      return fail(WebSocketFailure::PROTOCOL, "protocol error (" + ec.message() + ")");
    fail(WebSocketFailure::CONNECTION, "the connection was lost (" + ec.message() + ")");
  }

  void writeNext() {
    _writing = true;
    Outgoing& next = _outbox.front();
    _ws->binary(next.binary);
    _ws->async_write(net::buffer(next.bytes), [self = shared()](const error_code& ec, std::size_t) {
      self->guarded([&] { self->onWritten(ec); });
    });
  }

  void onWritten(const error_code& ec) {
    _writing = false;
    if (_state == State::CLOSED) return;
    if (ec) {
      // The connection is closing or broken: the pending read reports how it ended.
      _outbox.clear();
      return;
    }
    _outbox.pop_front();
    if (!_outbox.empty())
      writeNext();
    else if (_state == State::CLOSING && !_libraryClosing)
      startClosingHandshake();
  }

  void startClosingHandshake() {
    _ws->async_close(_closeCode, [self = shared()](const error_code&) { self->finish(); });
  }

  void armTimer(std::chrono::milliseconds limit) {
    _timer.expires_after(limit);
    _timer.async_wait([self = shared()](const error_code& ec) {
      if (ec) return;  // cancelled
      if (self->_state == State::CONNECTING) {
        self->fail(WebSocketFailure::TIME_OUT,
                   "the connection did not open within " +
                       std::to_string(self->_options.openTimeout.count()) + " ms");
      } else {
        self->finish();  // the peer did not finish the closing handshake in time
      }
    });
  }

  void fail(WebSocketFailure failure, std::string detail) {
    if (_state == State::CLOSED) return;
    Event event{Event::Kind::FAILED, std::move(detail)};
    event.failure = failure;
    post(std::move(event));
    finish();
  }

  // Ends the connection once: every pending operation is cut off and onClosed goes out.
  void finish() {
    if (_state == State::CLOSED) return;
    _state = State::CLOSED;
    _outbox.clear();
    error_code ignored;
    _timer.cancel();
    _resolver.cancel();
    if (_ws) beast::get_lowest_layer(*_ws).socket().close(ignored);
    post(Event{Event::Kind::CLOSED, {}});
  }

  std::optional<ssl::context> _tls;  // before the stream, which refers to it
  std::optional<Stream> _ws;
  beast::flat_buffer _buffer;
  websocket::response_type _response;
  std::deque<Outgoing> _outbox;
  bool _writing = false;
  bool _peerClosed = false;      // a close frame came from the peer
  bool _libraryClosing = false;  // the library failed the connection and closes it itself
  websocket::close_code _closeCode = websocket::close_code::normal;
};

// Messages sent on the main thread wait here until the network thread takes them all at once:
// a burst of sends costs one wake-up of the network thread.
struct Outbox {
  std::mutex mutex;
  std::vector<std::pair<std::string, bool>> messages;  // bytes, binary
  bool flushPosted = false;
};

class ConnectionHandle final : public WebSocketConnection {
 public:
  ConnectionHandle(uint64_t generation, std::weak_ptr<Session> session,
                   std::shared_ptr<Channel> channel)
      : _generation(generation),
        _session(std::move(session)),
        _channel(std::move(channel)),
        _outbox(std::make_shared<Outbox>()) {}
  ~ConnectionHandle() override {
    _channel->listener = nullptr;
    postToNetwork(_generation, [session = _session] {
      if (auto live = session.lock()) live->abort();
    });
  }

  void send(std::string bytes, bool binary) override {
    {
      std::lock_guard<std::mutex> lock(_outbox->mutex);
      _outbox->messages.emplace_back(std::move(bytes), binary);
      if (std::exchange(_outbox->flushPosted, true)) return;
    }
    postToNetwork(_generation, [session = _session, outbox = _outbox] {
      std::vector<std::pair<std::string, bool>> messages;
      {
        std::lock_guard<std::mutex> lock(outbox->mutex);
        messages.swap(outbox->messages);
        outbox->flushPosted = false;
      }
      if (auto live = session.lock())
        live->guarded([&] {
          for (auto& message : messages) live->send(std::move(message.first), message.second);
        });
    });
  }

  void close() override {
    postToNetwork(_generation, [session = _session] {
      if (auto live = session.lock()) live->guarded([&] { live->close(); });
    });
  }

 private:
  uint64_t _generation;
  std::weak_ptr<Session> _session;
  std::shared_ptr<Channel> _channel;
  std::shared_ptr<Outbox> _outbox;
};

struct TimerState {
  explicit TimerState(net::io_context& context) : timer(context) {}
  net::steady_timer timer;
};

class TimerHandle final : public NetworkTimer {
 public:
  TimerHandle(uint64_t generation, std::weak_ptr<TimerState> state, std::shared_ptr<bool> cancelled)
      : _generation(generation), _state(std::move(state)), _cancelled(std::move(cancelled)) {}
  ~TimerHandle() override {
    *_cancelled = true;
    postToNetwork(_generation, [state = _state] {
      if (auto live = state.lock()) live->timer.cancel();
    });
  }

 private:
  uint64_t _generation;
  std::weak_ptr<TimerState> _state;
  std::shared_ptr<bool> _cancelled;  // read and written on the main thread only
};

}  // namespace

std::unique_ptr<WebSocketConnection> WebSocketConnection::open(const WebSocketOptions& options,
                                                               WebSocketListener* listener) {
  NetworkThread& thread = NetworkThread::running();
  auto channel = std::make_shared<Channel>();
  channel->listener = listener;
  std::shared_ptr<Session> session;
  if (options.endpoint.secure)
    session = std::make_shared<SessionOf<TlsStream>>(thread, options, channel);
  else
    session = std::make_shared<SessionOf<PlainStream>>(thread, options, channel);
  auto handle = std::make_unique<ConnectionHandle>(thread.generation, session, channel);
  net::post(thread.context, [session] { session->guarded([&] { session->start(); }); });
  return handle;
}

std::unique_ptr<NetworkTimer> NetworkTimer::start(std::chrono::milliseconds delay,
                                                  std::function<void()> expired) {
  NetworkThread& thread = NetworkThread::running();
  auto state = std::make_shared<TimerState>(thread.context);
  auto cancelled = std::make_shared<bool>(false);
  auto handle = std::make_unique<TimerHandle>(thread.generation, state, cancelled);
  MainThreadQueue* queue = &thread.queue;
  net::post(thread.context, [state, delay, expired = std::move(expired), cancelled, queue] {
    state->timer.expires_after(delay);
    state->timer.async_wait([state, expired, cancelled, queue](const error_code& ec) {
      if (ec) return;
      queue->post([expired, cancelled] {
        if (!*cancelled) expired();
      });
    });
  });
  return handle;
}

void stopWebSocketNetwork() { NetworkThread::stop(); }

}  // namespace network
}  // namespace gale
