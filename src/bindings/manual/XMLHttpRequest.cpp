/*
 * Carries one HTTP request from open to onloadend. open fills the engine request, and sendString
 * or sendBinary adds a body and enters sendRequest, which starts the timer, numbers the send and
 * hands it to the HTTP client. The answer, the timeout and abort then compete for beginEnd; the
 * first one there delivers its events and closes with finishEnd, and the others find nothing in
 * flight. The send methods do not check the state themselves, so callers must ask sendRefusal
 * first.
 */
#include "bindings/manual/XMLHttpRequest.h"

#include <cctype>
#include <cstdint>
#include <vector>

#include "bindings/jsbridge/v8/log.h"
#include "engine/base/Director.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventListenerCustom.h"
#include "engine/base/Log.h"
#include "engine/base/RefPtr.h"
#include "engine/network/BodyText.h"
#include "engine/network/HttpClient.h"
#include "engine/network/HttpRequest.h"
#include "engine/network/HttpResponse.h"
#include "engine/network/WebSocketHandshake.h"
#include "engine/network/WebUrl.h"

using gale::network::HttpClient;
using gale::network::HttpRequest;
using gale::network::HttpResponse;

namespace {

// Matches only the all-lower and all-upper spellings; "Get" or "PATCH" yields UNKNOWN.
HttpRequest::Type requestTypeOf(const std::string& method) {
  if (method == "get" || method == "GET") return HttpRequest::Type::GET;
  if (method == "post" || method == "POST") return HttpRequest::Type::POST;
  if (method == "put" || method == "PUT") return HttpRequest::Type::PUT;
  if (method == "delete" || method == "DELETE") return HttpRequest::Type::DELETE;
  return HttpRequest::Type::UNKNOWN;
}

bool holdsLineBreakOrNul(const std::string& text) {
  // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the string
  // would end before it.
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// The text without the HTTP whitespace around it; empty when there is nothing else.
std::string withoutSurroundingWhitespace(const std::string& text) {
  constexpr const char* kHttpWhitespace = " \t\r\n";
  const size_t first = text.find_first_not_of(kHttpWhitespace);
  if (first == std::string::npos) return std::string();
  // For " a b\r\n" the first kept index is 1 and the last is 3, so substr(1, 3) gives "a b"; inner
  // blanks stay.
  return text.substr(first, text.find_last_not_of(kHttpWhitespace) - first + 1);
}

std::string lowerCased(std::string text) {
  // The cast to unsigned char matters because tolower is undefined for negative values, which
  // non-ASCII bytes are where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The pieces of a line between runs of blanks.
std::vector<std::string> blankSeparatedTokens(const std::string& line) {
  std::vector<std::string> tokens;
  size_t pos = 0;
  while (pos < line.size()) {
    const size_t start = line.find_first_not_of(' ', pos);
    if (start == std::string::npos) break;
    const size_t end = line.find(' ', start);
    tokens.push_back(
        line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    pos = end == std::string::npos ? line.size() : end;
  }
  return tokens;
}

}  // namespace

// Both the timer and the reset listener capture a bare `this` and hold no reference, so they don't
// keep the object alive; the destructor must detach both.
XMLHttpRequest::XMLHttpRequest() : _timeoutTimer([this] { onTimeout(0.0f); }) {
  _engineRequest = new HttpRequest();
  gale::EventDispatcher* dispatcher = gale::Director::getInstance()->getEventDispatcher();
  _resetListener = dispatcher->addCustomEventListener(
      gale::Director::EVENT_RESET, [this](gale::EventCustom*) { onDirectorReset(); });
  // Held so that the pointer stays ours after a reset removes every listener, and the
  // dispatcher so that the listener comes off the one it is in after a script swapped it.
  if (_resetListener) {
    _resetListener->retain();
    dispatcher->retain();
    _resetDispatcher = dispatcher;
  }
}

XMLHttpRequest::~XMLHttpRequest() {
  if (_resetListener) {
    _resetDispatcher->removeEventListener(_resetListener);
    _resetListener->release();
    _resetDispatcher->release();
  }
  _timeoutTimer.stop();
  _engineRequest->release();
}

// The field changes before the event, so a handler that reads readyState sees the new state.
// Setting the current state again raises nothing.
void XMLHttpRequest::setReadyState(ReadyState state) {
  if (state == _readyState) return;
  _readyState = state;
  if (onreadystatechange) onreadystatechange();
}

bool XMLHttpRequest::open(const std::string& method, const std::string& url) {
  if (_readyState != ReadyState::UNSENT) return false;
  _method = method;
  _url = url;
  _engineRequest->setRequestType(requestTypeOf(method));
  // Sent as browsers send it: spaces and non-ASCII characters percent-encoded.
  _engineRequest->setUrl(gale::network::encodedWebUrl(url));
  // A new request starts without the body an earlier send gave.
  _engineRequest->setRequestData(nullptr, 0);
  _status = 0;
  _aborted = false;
  setReadyState(ReadyState::OPENED);
  return true;
}

const char* XMLHttpRequest::sendRefusal() const {
  // Checked first because readyState is normally still 1 while a request is in flight, so the test
  // below would let it pass.
  if (_phase == Phase::IN_FLIGHT) return "a request of this object is still in flight";
  if (_readyState != ReadyState::OPENED) return "the object is not opened: call open first";
  if (_phase == Phase::ENDING) {
    // Only a timeout and a transport failure leave readyState at 1 while they end.
    return _ending == Ending::TIMEOUT
               ? "the request is ending by its timeout and its onloadend has not run yet: retry "
                 "from onloadend, with open first"
               : "the request is ending by a transport failure and its onloadend has not run "
                 "yet: retry from onloadend";
  }
  return nullptr;
}

// A body is attached only for POST and PUT; for other methods it is dropped silently and the
// request goes out without it.
void XMLHttpRequest::setRequestBody(const char* bytes, size_t length) {
  if (length == 0) return;
  if (_method == "post" || _method == "POST" || _method == "put" || _method == "PUT")
    _engineRequest->setRequestData(bytes, length);
}

void XMLHttpRequest::sendString(const std::string& text) {
  setRequestBody(text.data(), text.size());
  sendRequest();
}

void XMLHttpRequest::sendBinary(const gale::Data& data) {
  setRequestBody(reinterpret_cast<const char*>(data.getBytes()),
                 static_cast<size_t>(data.getSize()));
  sendRequest();
}

void XMLHttpRequest::setHttpHeaders() {
  std::vector<std::string> lines;
  lines.reserve(_requestHeaders.size());
  for (const auto& [name, value] : _requestHeaders) lines.push_back(name + ": " + value);
  if (!lines.empty()) _engineRequest->setHeaders(lines);
}

void XMLHttpRequest::sendRequest() {
  // The timer takes seconds, so 1500 ms becomes 1.5. With a timeout of 0 no timer runs and only
  // the engine's own limit applies.
  if (_timeoutMs > 0) _timeoutTimer.start(static_cast<float>(_timeoutMs) / 1000.0f);
  setHttpHeaders();
  // After a timed-out send 1 and a retry as send 2, a late answer to the first compares 1 with 2
  // and is dropped.
  const uint64_t serial = ++_sendSerial;
  // The callback captures this reference, which keeps the object alive until the client lets its
  // copy go. The local one also covers onloadstart, whose handler may drop the last other
  // reference.
  gale::RefPtr<XMLHttpRequest> self(this);
  _engineRequest->setResponseCallback([self, serial](HttpClient* client, HttpResponse* response) {
    if (self->_sendSerial == serial) self->onResponse(client, response);
  });
  // In flight from here: abort (also from onloadstart) ends it, another send is refused.
  _phase = Phase::IN_FLIGHT;
  HttpClient::getInstance()->sendImmediate(_engineRequest);
  // The client keeps its own copy of the callback until it has run. The request belongs to this
  // object, so its copy (which holds this object) would make a cycle.
  _engineRequest->setResponseCallback(nullptr);
  if (onloadstart) onloadstart();
}

// The one gate to an end: it succeeds once per send, so a response, timeout or abort arriving
// second returns early and raises no events.
bool XMLHttpRequest::beginEnd(Ending how) {
  if (_phase != Phase::IN_FLIGHT) return false;
  _phase = Phase::ENDING;
  _ending = how;
  // Its timer goes with it: nothing of this request comes after its onloadend.
  _timeoutTimer.stop();
  return true;
}

void XMLHttpRequest::finishEnd() {
  // Idle is set before the event so that a send made inside onloadend is accepted. That send may
  // already be in flight when the handler returns, so callers must not touch request state after
  // finishEnd.
  _phase = Phase::IDLE;
  if (onloadend) onloadend();
}

void XMLHttpRequest::onResponse(HttpClient* /*client*/, HttpResponse* response) {
  // Only the current send's answer comes here (the callback compares the send serial).
  if (_aborted || _readyState == ReadyState::UNSENT) return;
  // Only an unsuccessful response with code 0 or -1 counts as a transport failure. An unsuccessful
  // one with code 404 is still a load: its headers and body are read and onload runs.
  const bool transportFailed = !response->isSucceed() && (response->getResponseCode() == 0 ||
                                                          response->getResponseCode() == -1);
  if (!beginEnd(transportFailed ? Ending::ERROR : Ending::LOAD)) return;
  const std::string& tag = response->getHttpRequest()->getTag();
  if (!tag.empty())
    se::logDebug("D/jsbridge (365): XMLHttpRequest::onResponse, %s completed\n", tag.c_str());
  // Cleared before the paths split, so a failed request doesn't show the body of an earlier one.
  _responseText.clear();
  _responseBytes.clear();

  if (!response->isSucceed()) {
    se::logDebug("D/jsbridge (378): Response failed, error buffer: %s\n",
                 response->getErrorBuffer().c_str());
    if (transportFailed) {
      _status = 0;
      _statusText.clear();
      heldMemoryChanged();
      if (onerror) onerror();
      finishEnd();
      return;
    }
  }

  // Headers are parsed before the body because bodyText looks up content-type among them. After a
  // final line break the last piece is empty, and the parser ignores it.
  const std::vector<char>& header = *response->getResponseHeader();
  const std::string block(header.begin(), header.end());
  size_t start = 0;
  for (;;) {
    const size_t end = block.find('\n', start);
    parseResponseHeaders(block.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }

  const std::vector<char>& body = *response->getResponseData();
  if (_responseType == ResponseType::ARRAY_BUFFER)
    _responseBytes.copy(reinterpret_cast<const unsigned char*>(body.data()),
                        static_cast<ssize_t>(body.size()));
  else
    _responseText = bodyText(body);
  heldMemoryChanged();

  // Status, headers and body are all in place before DONE is announced, since onreadystatechange
  // handlers may read them at once.
  _status = static_cast<uint16_t>(response->getResponseCode());
  setReadyState(ReadyState::DONE);
  if (onload) onload();
  finishEnd();
}

std::string XMLHttpRequest::bodyText(const std::vector<char>& body) const {
  std::string note;
  std::string text = gale::network::bodyTextAsUtf8(body.data(), body.size(),
                                                   getResponseHeader("content-type"), &note);
  if (!note.empty())
    gale::log("XMLHttpRequest %s: %s", gale::network::printableUrl(_url).c_str(),
              gale::network::printableText(note).c_str());
  return text;
}

void XMLHttpRequest::parseResponseHeaders(const std::string& line) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos) {
    // A status line: the two tokens after the protocol token are the status text.
    const std::vector<std::string> tokens = blankSeparatedTokens(line);
    // "HTTP/1.1 200 OK" gives the status text "200 OK". Missing tokens count as empty, so
    // "HTTP/1.1 200" gives "200" and a trailing space.
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (tokens[i].find("HTTP") == std::string::npos) continue;
      const std::string code = i + 1 < tokens.size() ? tokens[i + 1] : std::string();
      const std::string reason = i + 2 < tokens.size() ? tokens[i + 2] : std::string();
      _statusText = code + " " + reason;
      i += 2;
    }
    return;
  }
  // Splitting at the first colon leaves later ones in the value, as in a URL with a port. A
  // repeated name overwrites the earlier value.
  const std::string name = lowerCased(line.substr(0, colon));
  std::string value = line.substr(colon + 1);
  if (!value.empty() && value.back() == '\n') value.pop_back();
  if (!value.empty() && value.front() == ' ') value.erase(0, 1);
  _responseHeaders[name] = value;
}

void XMLHttpRequest::onTimeout(float /*dt*/) {
  // A handler may drop the last outside reference; the guard keeps the object alive until
  // finishEnd returns.
  gale::RefPtr<XMLHttpRequest> guard(this);
  if (!beginEnd(Ending::TIMEOUT)) return;
  // Inside ontimeout readyState is still 1: open is refused and so is send (the request is
  // ending), so nothing there can change what follows.
  if (ontimeout) ontimeout();
  // Written directly, so onreadystatechange does not fire for this step; open is accepted again
  // from onloadend on.
  _readyState = ReadyState::UNSENT;
  finishEnd();
}

void XMLHttpRequest::abort() {
  gale::RefPtr<XMLHttpRequest> guard(this);
  if (!beginEnd(Ending::ABORT)) return;
  // The client is not told to stop the transfer; this flag makes onResponse discard the answer if
  // it still arrives.
  _aborted = true;
  setReadyState(ReadyState::DONE);
  if (onabort) onabort();
  finishEnd();
}

XMLHttpRequest::HeaderRefusal XMLHttpRequest::setRequestHeader(const std::string& name,
                                                               const std::string& rawValue) {
  // Trimming comes before the check, so "abc\r\n" is stored as "abc" while "a\r\nb" is refused.
  const std::string value = withoutSurroundingWhitespace(rawValue);
  if (holdsLineBreakOrNul(name) || holdsLineBreakOrNul(value)) return HeaderRefusal::LINE_BREAK;
  if (!gale::network::isHttpToken(name)) return HeaderRefusal::NOT_A_TOKEN;
  if (gale::network::isTransferHeader(name)) return HeaderRefusal::SET_BY_TRANSFER;
  // Setting a name twice joins the values: "a" then "b" is sent as "a,b". Names are compared as
  // given, so another casing makes a separate entry.
  auto it = _requestHeaders.find(name);
  if (it != _requestHeaders.end())
    it->second += "," + value;
  else
    _requestHeaders.emplace(name, value);
  return HeaderRefusal::NONE;
}

std::string XMLHttpRequest::getResponseHeader(const std::string& name) const {
  auto it = _responseHeaders.find(lowerCased(name));
  return it == _responseHeaders.end() ? std::string() : it->second;
}

std::string XMLHttpRequest::getAllResponseHeaders() const {
  std::string all;
  // Lines follow the hash map's order, not the order of arrival, and names come out lower-cased.
  for (const auto& [name, value] : _responseHeaders) all += name + ": " + value + "\n";
  return all;
}

// 3000 ms gives the engine request 3 + 2 = 5 seconds, so the script timer normally fires first and
// ends the request as a timeout. The timer reads the value at send, so a later change leaves a
// running one as it is.
void XMLHttpRequest::setTimeout(unsigned long ms) {
  _timeoutMs = static_cast<uint32_t>(ms);
  _engineRequest->timeoutInSeconds =
      ms == 0 ? HttpRequest::kDefaultTimeoutSeconds
              : static_cast<float>(static_cast<float>(ms) / 1000.0 + 2.0);
}

uint32_t XMLHttpRequest::getTimeout() const {
  const double ms = _engineRequest->timeoutInSeconds * 1000.0;
  // The negated test also catches NaN. The cap below is needed because converting a double beyond
  // the range of uint32_t is undefined.
  if (!(ms > 0.0)) return 0;
  return ms >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(ms);
}

void XMLHttpRequest::onDirectorReset() {
  _discardedByReset = true;
  // An idle object needs no extra reference, and a second reset during the same request must not
  // take another, as endAfterReset gives back just one.
  if (_phase == Phase::IDLE || _retainedByReset) return;
  se::logDebug(
      "D/jsbridge (172): XMLHttpRequest (%p) receives DIRECTOR::EVENT_RESET, retain self.\n",
      static_cast<void*>(this));
  retain();
  _retainedByReset = true;
}

void XMLHttpRequest::endAfterReset() {
  se::logDebug("D/jsbridge (616): XMLHttpRequest (%p) onloadend after restart ScriptEngine.\n",
               static_cast<void*>(this));
  if (!_retainedByReset) return;
  // The flag is cleared first because release may destroy the object; no member may be touched
  // after it.
  _retainedByReset = false;
  release();
}
