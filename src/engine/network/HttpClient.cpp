#include "engine/network/HttpClient.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "engine/base/Log.h"
#include "engine/base/ThreadReport.h"
#include "engine/network/ContentDecoder.h"
#include "engine/network/HttpResponse.h"
#include "engine/network/WebSocketHandshake.h"
#include "engine/network/WebTransfer.h"
#include "engine/network/WebUrl.h"

namespace gale {
namespace network {

namespace {

HttpClient* s_instance = nullptr;

// What one transfer writes into while it runs on the network thread. It outlives the easy
// handle (the loop destroys the done function, which owns it, after the handle).
struct Exchange {
  Exchange(size_t maxBody, const std::string& url) : maxBody(maxBody), decoder(url) {}
  ~Exchange() {
    if (headerList != nullptr) curl().curl_slist_free_all(headerList);
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::vector<char> headers;
  std::vector<char> body;
  curl_slist* headerList = nullptr;
  size_t maxBody;
  bool bodyTooLarge = false;
  // What a callback of the transfer threw (memory running out): the transfer ends with it.
  std::string thrown;
  ContentDecoder decoder;
};

// libcurl's callbacks: nothing may be thrown through libcurl. What is thrown ends the transfer
// (a return that is not the length given), as its failure.
size_t appendHeader(char* bytes, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const size_t length = size * count;
  try {
    exchange->headers.insert(exchange->headers.end(), bytes, bytes + length);
    exchange->decoder.onHeaderLine(bytes, length);
  } catch (...) {
    exchange->thrown = describeCurrentException();
    return 0;
  }
  return length;
}

bool appendDecoded(const char* bytes, size_t length, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  if (length > exchange->maxBody - exchange->body.size()) {
    exchange->bodyTooLarge = true;
    return false;
  }
  exchange->body.insert(exchange->body.end(), bytes, bytes + length);
  return true;
}

size_t appendBody(char* bytes, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const size_t length = size * count;
  // Returning less than was given ends the transfer with a write error.
  try {
    return exchange->decoder.write(bytes, length, appendDecoded, exchange) ? length : 0;
  } catch (...) {
    exchange->thrown = describeCurrentException();
    return 0;
  }
}

long timeoutMilliseconds(float seconds) {
  double value = seconds;
  if (!std::isfinite(value) || value <= 0.0) value = HttpRequest::kDefaultTimeoutSeconds;
  const double ms = std::ceil(value * 1000.0);
  return ms >= static_cast<double>(LONG_MAX) ? LONG_MAX : std::max(1L, static_cast<long>(ms));
}

std::string lowerCased(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The name of a header line: what comes before its colon (or its semicolon, libcurl's form of an
// empty value).
std::string headerName(const std::string& line) { return line.substr(0, line.find_first_of(":;")); }

// libcurl reads "Name:" with nothing after the colon as "leave out Name", and sends a header with
// an empty value only when it is written "Name;".
std::string inCurlForm(const std::string& line) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos || line.find_first_not_of(" \t", colon + 1) != std::string::npos)
    return line;
  return line.substr(0, colon) + ";";
}

// The hop's header lines for libcurl. A line holding a line break or NUL would let its value
// add lines of its own, a name that is not a token would break the request, and a header that
// frames the message could make the server read the body differently: such lines are left out.
curl_slist* headerLines(const std::string& url, const std::vector<std::string>& lines,
                        bool hasBody) {
  curl_slist* list = nullptr;
  for (const std::string& line : lines) {
    const char* refusal = nullptr;
    if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
      refusal = "with a line break or NUL";
    else if (!isHttpToken(headerName(line)))
      refusal = "whose name is not an HTTP token";
    else if (isTransferHeader(headerName(line)))
      refusal = "that only the transfer sets";
    if (refusal != nullptr) {
      log("HttpClient: a header line %s was left out of the request to %s: %s", refusal,
          printableUrl(url).c_str(), printableText(headerName(line), 100).c_str());
      continue;
    }
    list = curl().curl_slist_append(list, inCurlForm(line).c_str());
  }
  // Without this libcurl would announce larger bodies and wait for the server's consent.
  if (hasBody) list = curl().curl_slist_append(list, "Expect:");
  return list;
}

long remainingMilliseconds(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
  return static_cast<long>(std::max<long long>(1, left));
}

// libcurl follows the redirects of GET and POST as browsers do; PUT and DELETE are sent with a
// custom method that libcurl would keep on a 303, so their hops are followed one by one.
bool followsHopByHop(HttpRequest::Type type) {
  return type == HttpRequest::Type::PUT || type == HttpRequest::Type::DELETE;
}

CURL* makeHandle(const HttpClient::Hop& hop, Exchange& exchange) {
  const CurlFunctions& lib = curl();
  CURL* easy = lib.curl_easy_init();
  if (easy == nullptr) return nullptr;
  applyWebTransferOptions(easy, hop.url, exchange.errorBuffer);
  if (followsHopByHop(hop.type)) lib.curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  lib.curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, remainingMilliseconds(hop.deadline));
  lib.curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, appendHeader);
  lib.curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
  lib.curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendBody);
  lib.curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);

  const bool hasBody = hop.type == HttpRequest::Type::POST || hop.type == HttpRequest::Type::PUT;
  if (hasBody) {
    lib.curl_easy_setopt(easy, CURLOPT_POST, 1L);
    lib.curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(hop.body.size()));
    lib.curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, hop.body.empty() ? "" : hop.body.data());
    if (hop.type == HttpRequest::Type::PUT)
      lib.curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
  } else {
    lib.curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    if (hop.type == HttpRequest::Type::DELETE)
      lib.curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
  }
  exchange.headerList = headerLines(hop.url, hop.headers, hasBody);
  if (exchange.headerList != nullptr)
    lib.curl_easy_setopt(easy, CURLOPT_HTTPHEADER, exchange.headerList);
  return easy;
}

HttpClient::Hop firstHop(const HttpRequest& request) {
  HttpClient::Hop hop;
  hop.type = request.getRequestType();
  hop.url = request.getUrl();
  hop.headers = request.getHeaders();
  if (request.getRequestDataSize() > 0)
    hop.body.assign(request.getRequestData(),
                    request.getRequestData() + request.getRequestDataSize());
  hop.deadline = std::chrono::steady_clock::now() +
                 std::chrono::milliseconds(timeoutMilliseconds(request.timeoutInSeconds));
  return hop;
}

// scheme "://" host [":" port] of an absolute URL, lower-cased.
std::string originOf(const std::string& url) {
  const size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) return lowerCased(url);
  const size_t end = url.find_first_of("/?#", schemeEnd + 3);
  return lowerCased(url.substr(0, end));
}

// The hop after `hop` was redirected to `target` with `status`.
HttpClient::Hop nextHop(const HttpClient::Hop& hop, long status, const std::string& target) {
  HttpClient::Hop next = hop;
  next.url = target;
  --next.redirectsLeft;
  next.type = redirectedType(hop.type, status);
  const bool becameGet = next.type != hop.type;
  const bool otherOrigin = originOf(target) != originOf(hop.url);
  if (becameGet) next.body.clear();
  if (becameGet || otherOrigin) {
    std::vector<std::string> kept;
    for (const std::string& line : hop.headers) {
      const std::string name = lowerCased(headerName(line));
      // A GET carries no body, so nothing describes one; another origin gets no credentials.
      if (becameGet && name.rfind("content-", 0) == 0) continue;
      if (otherOrigin && (name == "authorization" || name == "cookie")) continue;
      kept.push_back(line);
    }
    next.headers.swap(kept);
  }
  return next;
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// How a transfer ended: the status, or why there is none.
struct Ending {
  bool succeed = false;
  long code = -1;
  std::string error;
};

Ending endingOf(CURLcode result, CURL* easy, Exchange& exchange, size_t maxBody) {
  Ending ending;
  if (result == CURLE_OK && exchange.decoder.finish()) {
    curl().curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &ending.code);
    ending.succeed = ending.code < 400;
  } else if (!exchange.thrown.empty()) {
    ending.error = "The response could not be kept: " + exchange.thrown;
  } else if (!exchange.decoder.failure().empty()) {
    ending.error = exchange.decoder.failure();
  } else if (exchange.bodyTooLarge) {
    ending.error = "Response body larger than " + std::to_string(maxBody) + " bytes";
  } else {
    ending.error =
        exchange.errorBuffer[0] != '\0' ? exchange.errorBuffer : curl().curl_easy_strerror(result);
  }
  return ending;
}

}  // namespace

// What a transfer ended with, carried from the network thread to the main thread.
struct HttpClient::Outcome {
  bool succeed = false;
  long code = -1;
  std::string error;
  std::vector<char> headers;
  std::vector<char> body;
  std::string redirectUrl;  // a redirect that is followed hop by hop
};

namespace {

// Where a hop followed hop by hop goes next; "" when its answer is the final one.
std::string redirectTarget(const HttpClient::Hop& hop, const Ending& ending, CURL* easy) {
  if (!followsHopByHop(hop.type) || !isRedirect(ending.code)) return std::string();
  char* target = nullptr;
  if (curl().curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &target) != CURLE_OK ||
      target == nullptr)
    return std::string();
  return target;
}

constexpr const char* kTooManyRedirects = "Maximum (10) redirects followed";

}  // namespace

bool isTransferHeader(const std::string& name) {
  const std::string lower = lowerCased(name);
  for (const char* framing : {"content-length", "host", "connection", "transfer-encoding", "expect",
                              "keep-alive", "te", "trailer", "upgrade"}) {
    if (lower == framing) return true;
  }
  return false;
}

HttpRequest::Type redirectedType(HttpRequest::Type type, long status) {
  switch (status) {
    case 301:
    case 302:
      return type == HttpRequest::Type::POST ? HttpRequest::Type::GET : type;
    case 303:
      return HttpRequest::Type::GET;
    default:
      return type;
  }
}

HttpClient* HttpClient::getInstance() {
  if (s_instance == nullptr) s_instance = new HttpClient();
  return s_instance;
}

void HttpClient::destroyInstance() { delete std::exchange(s_instance, nullptr); }

HttpClient::~HttpClient() {
  _loop.stop();
  _queue.close();
  // Callbacks may own engine objects: they are dropped here, on the main thread, unrun.
  std::unordered_map<uint64_t, Pending> pending;
  pending.swap(_pending);
  for (auto& [key, entry] : pending) {
    entry.callback = nullptr;
    entry.request->release();
  }
}

void HttpClient::sendImmediate(HttpRequest* request) {
  if (request == nullptr) return;
  const uint64_t key = _nextKey++;
  request->retain();
  Pending& pending = _pending[key];
  pending.request = request;
  pending.callback = request->getResponseCallback();

  if (request->getRequestType() == HttpRequest::Type::UNKNOWN) {
    fail(key, "Unsupported request method: the request type is UNKNOWN, nothing was sent");
    return;
  }
  if (curlLibrary() == nullptr) {
    fail(key, kCurlMissingText);
    return;
  }
  pending.hop = firstHop(*request);
  startHop(key);
}

void HttpClient::startHop(uint64_t key) {
  Pending& pending = _pending[key];
  auto exchange = std::make_shared<Exchange>(_maxResponseSize, pending.hop.url);
  CURL* easy = makeHandle(pending.hop, *exchange);
  if (easy == nullptr) {
    fail(key, "libcurl could not make a transfer");
    return;
  }
  const size_t maxBody = _maxResponseSize;
  auto hop = std::make_shared<const Hop>(pending.hop);
  pending.transfer =
      _loop.add(easy, [this, key, exchange, maxBody, hop](CURLcode result, CURL* handle) {
        // Network thread: only the exchange, the hop and the outcome are touched here.
        auto outcome = std::make_shared<Outcome>();
        Ending ending = endingOf(result, handle, *exchange, maxBody);
        outcome->redirectUrl = redirectTarget(*hop, ending, handle);
        outcome->succeed = ending.succeed;
        outcome->code = ending.code;
        outcome->error = std::move(ending.error);
        outcome->headers = std::move(exchange->headers);
        outcome->body = std::move(exchange->body);
        _queue.post([this, key, outcome] { deliver(key, *outcome); });
      });
  if (pending.transfer == 0) fail(key, "The HTTP client is shut down");
}

HttpResponse* HttpClient::sendAndWait(HttpRequest* request) {
  if (request == nullptr) return nullptr;
  auto* response = new HttpResponse(request);
  if (request->getRequestType() == HttpRequest::Type::UNKNOWN) {
    response->setResponseCode(-1);
    response->setErrorBuffer(
        "Unsupported request method: the request type is UNKNOWN, nothing was sent");
    return response;
  }
  if (curlLibrary() == nullptr) {
    response->setResponseCode(-1);
    response->setErrorBuffer(kCurlMissingText);
    return response;
  }
  Hop hop = firstHop(*request);
  std::vector<char> headers;
  for (;;) {
    Exchange exchange(_maxResponseSize, hop.url);
    CURL* easy = makeHandle(hop, exchange);
    if (easy == nullptr) {
      response->release();
      return nullptr;
    }
    Ending ending = endingOf(curl().curl_easy_perform(easy), easy, exchange, _maxResponseSize);
    const std::string target = redirectTarget(hop, ending, easy);
    curl().curl_easy_cleanup(easy);
    headers.insert(headers.end(), exchange.headers.begin(), exchange.headers.end());
    if (!target.empty() && hop.redirectsLeft > 0) {
      hop = nextHop(hop, ending.code, target);
      continue;
    }
    if (!target.empty()) ending = Ending{false, -1, kTooManyRedirects};
    response->setSucceed(ending.succeed);
    response->setResponseCode(ending.code);
    response->setErrorBuffer(std::move(ending.error));
    response->setResponseHeader(std::move(headers));
    response->setResponseData(std::move(exchange.body));
    return response;
  }
}

void HttpClient::fail(uint64_t key, std::string error) {
  auto outcome = std::make_shared<Outcome>();
  outcome->error = std::move(error);
  _queue.post([this, key, outcome] { deliver(key, *outcome); });
}

void HttpClient::deliver(uint64_t key, Outcome& outcome) {
  auto it = _pending.find(key);
  if (it == _pending.end()) return;
  if (!outcome.redirectUrl.empty()) {
    Pending& pending = it->second;
    pending.earlierHeaders.insert(pending.earlierHeaders.end(), outcome.headers.begin(),
                                  outcome.headers.end());
    if (pending.hop.redirectsLeft > 0) {
      pending.hop = nextHop(pending.hop, outcome.code, outcome.redirectUrl);
      startHop(key);
      return;
    }
    outcome = Outcome();
    outcome.error = kTooManyRedirects;
  }
  Pending pending = std::move(it->second);
  _pending.erase(it);
  auto* response = new HttpResponse(pending.request);
  response->setSucceed(outcome.succeed);
  response->setResponseCode(outcome.code);
  response->setErrorBuffer(std::move(outcome.error));
  std::vector<char> headers = std::move(pending.earlierHeaders);
  headers.insert(headers.end(), outcome.headers.begin(), outcome.headers.end());
  response->setResponseHeader(std::move(headers));
  response->setResponseData(std::move(outcome.body));
  if (pending.callback) pending.callback(this, response);
  // The callback's copy goes first: what it owns may hold the request.
  pending.callback = nullptr;
  response->release();
  pending.request->release();
}

}  // namespace network
}  // namespace gale
