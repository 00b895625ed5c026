#include "engine/network/HttpClient.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "engine/base/Log.h"
#include "engine/network/ContentDecoder.h"
#include "engine/network/HttpResponse.h"
#include "engine/network/WebTransfer.h"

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
  ContentDecoder decoder;
};

size_t appendHeader(char* bytes, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const size_t length = size * count;
  exchange->headers.insert(exchange->headers.end(), bytes, bytes + length);
  exchange->decoder.onHeaderLine(bytes, length);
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
  return exchange->decoder.write(bytes, length, appendDecoded, exchange) ? length : 0;
}

long timeoutMilliseconds(float seconds) {
  double value = seconds;
  if (!std::isfinite(value) || value <= 0.0) value = HttpRequest::kDefaultTimeoutSeconds;
  const double ms = std::ceil(value * 1000.0);
  return ms >= static_cast<double>(LONG_MAX) ? LONG_MAX : std::max(1L, static_cast<long>(ms));
}

bool startsWithNoCase(const std::string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i] != '\0'; ++i) {
    if (i >= text.size() ||
        std::tolower(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(prefix[i]))
      return false;
  }
  return true;
}

// libcurl reads "Name:" with nothing after the colon as "leave out Name", and sends a header with
// an empty value only when it is written "Name;".
std::string inCurlForm(const std::string& line) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos || line.find_first_not_of(" \t", colon + 1) != std::string::npos)
    return line;
  return line.substr(0, colon) + ";";
}

// The request's header lines for libcurl. A line holding a line break or NUL would let its
// value add lines of its own: it is left out.
curl_slist* headerLines(const HttpRequest& request, bool hasBody) {
  curl_slist* list = nullptr;
  bool expectGiven = false;
  for (const std::string& line : request.getHeaders()) {
    if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
      log("HttpClient: header line with a line break or NUL left out of the request to %s",
          request.getUrl().c_str());
      continue;
    }
    expectGiven = expectGiven || startsWithNoCase(line, "expect:");
    list = curl().curl_slist_append(list, inCurlForm(line).c_str());
  }
  // Without this libcurl would announce larger bodies and wait for the server's consent.
  if (hasBody && !expectGiven) list = curl().curl_slist_append(list, "Expect:");
  return list;
}

CURL* makeHandle(const HttpRequest& request, Exchange& exchange) {
  const CurlFunctions& lib = curl();
  CURL* easy = lib.curl_easy_init();
  if (easy == nullptr) return nullptr;
  applyWebTransferOptions(easy, request.getUrl(), exchange.errorBuffer);
  lib.curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMilliseconds(request.timeoutInSeconds));
  lib.curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, appendHeader);
  lib.curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
  lib.curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendBody);
  lib.curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);

  const HttpRequest::Type type = request.getRequestType();
  const bool hasBody = type == HttpRequest::Type::POST || type == HttpRequest::Type::PUT;
  if (hasBody) {
    lib.curl_easy_setopt(easy, CURLOPT_POST, 1L);
    lib.curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.getRequestDataSize()));
    lib.curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS,
                         request.getRequestDataSize() ? request.getRequestData() : "");
    if (type == HttpRequest::Type::PUT) lib.curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
  } else {
    lib.curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    if (type == HttpRequest::Type::DELETE)
      lib.curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
  }
  exchange.headerList = headerLines(request, hasBody);
  if (exchange.headerList != nullptr)
    lib.curl_easy_setopt(easy, CURLOPT_HTTPHEADER, exchange.headerList);
  return easy;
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
};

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
  auto exchange = std::make_shared<Exchange>(_maxResponseSize, request->getUrl());
  CURL* easy = makeHandle(*request, *exchange);
  if (easy == nullptr) {
    fail(key, "libcurl could not make a transfer");
    return;
  }
  const size_t maxBody = _maxResponseSize;
  pending.transfer = _loop.add(easy, [this, key, exchange, maxBody](CURLcode result, CURL* handle) {
    // Network thread: only the exchange and the outcome are touched here.
    auto outcome = std::make_shared<Outcome>();
    Ending ending = endingOf(result, handle, *exchange, maxBody);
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
  Exchange exchange(_maxResponseSize, request->getUrl());
  CURL* easy = makeHandle(*request, exchange);
  if (easy == nullptr) {
    response->release();
    return nullptr;
  }
  Ending ending = endingOf(curl().curl_easy_perform(easy), easy, exchange, _maxResponseSize);
  curl().curl_easy_cleanup(easy);
  response->setSucceed(ending.succeed);
  response->setResponseCode(ending.code);
  response->setErrorBuffer(std::move(ending.error));
  response->setResponseHeader(std::move(exchange.headers));
  response->setResponseData(std::move(exchange.body));
  return response;
}

void HttpClient::fail(uint64_t key, std::string error) {
  auto outcome = std::make_shared<Outcome>();
  outcome->error = std::move(error);
  _queue.post([this, key, outcome] { deliver(key, *outcome); });
}

void HttpClient::deliver(uint64_t key, Outcome& outcome) {
  auto it = _pending.find(key);
  if (it == _pending.end()) return;
  Pending pending = std::move(it->second);
  _pending.erase(it);
  auto* response = new HttpResponse(pending.request);
  response->setSucceed(outcome.succeed);
  response->setResponseCode(outcome.code);
  response->setErrorBuffer(std::move(outcome.error));
  response->setResponseHeader(std::move(outcome.headers));
  response->setResponseData(std::move(outcome.body));
  if (pending.callback) pending.callback(this, response);
  // The callback's copy goes first: what it owns may hold the request.
  pending.callback = nullptr;
  response->release();
  pending.request->release();
}

}  // namespace network
}  // namespace gale
