// Compiled on its own: Beast is heavy to compile, and this unit needs only the plain stream.
#include "bench/websocket_bare_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>

namespace bench {

namespace net = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

// Times WebSocket echoes on one thread: a blocking connect and handshake, then rounds in which a
// chain of reads and a chain of writes run as handlers inside context.run(). The chains share
// their counters without locks, as only the thread in echo() runs them. The connection must be up
// before echo() and is kept between rounds.
struct BareWebSocketClient::Impl {
  net::io_context context{1};
  websocket::stream<tcp::socket> ws{context};
  boost::beast::flat_buffer buffer;
  std::string text;
  int total = 0, inFlight = 0, sent = 0, received = 0;
  bool writing = false, failed = false;

  void pump() {
    // Beast allows one outstanding async_write per stream, so writing holds back the next. With
    // total 3 and inFlight 2, two texts go out, then 2 - 0 >= 2 holds the third until an echo
    // arrives.
    if (writing || sent >= total || sent - received >= inFlight) return;
    writing = true;
    ++sent;
    // The buffer only refers to text, which must stay unchanged until the handler runs.
    ws.async_write(net::buffer(text), [this](boost::system::error_code ec, std::size_t) {
      writing = false;
      if (ec) return fail("write", ec);
      pump();
    });
  }
  void readNext() {
    ws.async_read(buffer, [this](boost::system::error_code ec, std::size_t) {
      if (ec) return fail("read", ec);
      if (buffer.size() != text.size()) std::fprintf(stderr, "websocket_bench: a short echo\n");
      // async_read appends, so bytes left here would count towards the next echo's size.
      buffer.consume(buffer.size());
      ++received;
      pump();
      // After the last echo no read is queued, so run() runs out of work and returns.
      if (received < total) readNext();
    });
  }
  void fail(const char* what, boost::system::error_code ec) {
    std::fprintf(stderr, "websocket_bench: bare client %s failed: %s\n", what,
                 ec.message().c_str());
    failed = true;
    context.stop();
  }
};

BareWebSocketClient::BareWebSocketClient() : _impl(std::make_unique<Impl>()) {}
BareWebSocketClient::~BareWebSocketClient() = default;

bool BareWebSocketClient::connect(const std::string& host, int port, const std::string& target) {
  boost::system::error_code ec;
  tcp::resolver resolver(_impl->context);
  const auto results = resolver.resolve(host, std::to_string(port), ec);
  if (!ec) net::connect(_impl->ws.next_layer(), results, ec);
  if (!ec) _impl->ws.handshake(host + ":" + std::to_string(port), target, ec);
  if (ec) std::fprintf(stderr, "websocket_bench: bare client: %s\n", ec.message().c_str());
  return !ec;
}

double BareWebSocketClient::echo(const std::string& text, int messages, int inFlight) {
  Impl& impl = *_impl;
  impl.text = text;
  impl.total = messages;
  impl.inFlight = inFlight;
  impl.sent = impl.received = 0;
  impl.failed = false;
  impl.ws.text(true);
  const auto start = std::chrono::steady_clock::now();
  impl.readNext();
  impl.pump();
  // The previous round left the context stopped; without this, run() would return at once.
  impl.context.restart();
  impl.context.run();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return impl.failed ? -1 : seconds;
}

void BareWebSocketClient::close() {
  boost::system::error_code ec;
  _impl->ws.close(websocket::close_code::normal, ec);
}

}  // namespace bench
