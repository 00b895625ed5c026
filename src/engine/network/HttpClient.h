#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/network/HttpRequest.h"
#include "engine/network/MainThreadQueue.h"
#include "engine/network/TransferLoop.h"
#include "engine/network/WebTransfer.h"

namespace gale {
namespace network {

// The engine's HTTP and HTTPS client, on libcurl. Every send is its own transfer on the client's
// network thread (many at once); the answer reaches the request's callback on the main thread,
// during the director's update (the application's main-thread queue, gale::MainThread).
//
// Per transfer: the request's timeout bounds the whole transfer; redirects are followed (at most
// kMaxRedirects, http and https only) with the method and body browsers use: 301 and 302 turn a
// POST into a GET without a body and keep any other method and its body, 303 turns every method
// but GET into a GET without a body, 307 and 308 keep both (PUT and DELETE are followed here, hop
// by hop, since libcurl would keep their method on a 303; a hop to another origin leaves out
// Authorization and Cookie); only http and https URLs are fetched; loopback addresses
// never go through a proxy (other hosts follow the usual proxy variables); TLS peers and host
// names are verified against the system's certificate store. A transport failure answers with
// code -1 and libcurl's error text, as does every request while libcurl cannot be loaded (the
// network is then missing as a whole); the success flag is false for a transport failure and for
// any status of 400 or more. The headers that frame the message or the connection
// (Content-Length, Host, Connection, Transfer-Encoding, Expect, Keep-Alive, TE, Trailer, Upgrade)
// are the transfer's own: request lines naming them, or with a name that is not an HTTP token,
// are left out with a log line.
//
// Lifetime: the client holds the request and a copy of its callback from sendImmediate until the
// callback has run. destroyInstance cancels what is still running without calling back.
//
// Threads: getInstance, destroyInstance and sendImmediate belong to the main thread.
class HttpClient {
 public:
  static constexpr long kMaxRedirects = kMaxWebRedirects;
  static constexpr size_t kDefaultMaxResponseSize = 256u << 20;

  // What one hop of a request sends, taken from the request at send time.
  struct Hop {
    HttpRequest::Type type = HttpRequest::Type::UNKNOWN;
    std::string url;
    std::vector<std::string> headers;
    std::vector<char> body;
    std::chrono::steady_clock::time_point deadline;
    long redirectsLeft = kMaxRedirects;
  };

  static HttpClient* getInstance();
  static void destroyInstance();

  // Starts the request now. The callback receives the response, whose code is -1 when the
  // request could not be made (a request type of UNKNOWN is never sent).
  void sendImmediate(HttpRequest* request);

  // Makes the request on the calling thread and returns when it has ended, under the same rules
  // as sendImmediate; the request's callback is not called. The response is the caller's (one
  // reference); null when no transfer could be made at all. Main thread, for services whose
  // callers expect a blocking call.
  HttpResponse* sendAndWait(HttpRequest* request);

  // A body larger than this ends the transfer as a failure instead of exhausting memory.
  void setMaxResponseSize(size_t bytes) { _maxResponseSize = bytes; }
  size_t getMaxResponseSize() const { return _maxResponseSize; }
  // Sends whose callbacks have not run yet.
  size_t getPendingCount() const { return _pending.size(); }

 private:
  struct Pending {
    HttpRequest* request = nullptr;  // one reference
    HttpRequest::ResponseCallback callback;
    TransferLoop::TransferId transfer = 0;
    Hop hop;
    std::vector<char> earlierHeaders;  // of the redirects followed hop by hop
  };
  struct Outcome;

  // Starts the pending request's current hop.
  void startHop(uint64_t key);

  HttpClient() = default;
  ~HttpClient();

  void fail(uint64_t key, std::string error);
  void deliver(uint64_t key, Outcome& outcome);

  TransferLoop _loop;
  MainThreadQueue _queue;
  std::unordered_map<uint64_t, Pending> _pending;
  uint64_t _nextKey = 1;
  size_t _maxResponseSize = kDefaultMaxResponseSize;
};

// True for the headers only the transfer sets (see HttpClient), whatever the case of `name`.
bool isTransferHeader(const std::string& name);

// The method of the next hop when a request of `type` is redirected with `status` (301, 302,
// 303, 307 or 308); a request that becomes a GET loses its body.
HttpRequest::Type redirectedType(HttpRequest::Type type, long status);

}  // namespace network
}  // namespace gale
