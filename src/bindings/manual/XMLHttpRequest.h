#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/Data.h"
#include "engine/base/DirectorTimer.h"
#include "engine/base/Ref.h"

namespace gale {
class EventDispatcher;
class EventListenerCustom;
namespace network {
class HttpClient;
class HttpRequest;
class HttpResponse;
}  // namespace network
}  // namespace gale

// The native side of the script class XMLHttpRequest: one HTTP request at a time in the shape of
// the browser object, on the engine's HTTP client. It owns the request's state machine, the
// timeout timer, the parsing of the response header block, the body and the order of the events,
// which it raises through the forwarders that the script constructor fills.
//
// readyState: 0 unsent, 1 opened, 4 done (2 and 3 are never used). One request at a time, and
// each accepted send is one request that ends exactly once: load, error, timeout or abort, then
// loadend. A request is in flight from its send until its end begins; it is ending from there
// until its onloadend is called (its end events, ontimeout or onerror included, are being
// delivered). send is refused with a line while a request is in flight or ending, and whenever
// readyState is not 1; abort acts only on a request in flight (so also from its onloadstart).
// A retry therefore goes in onloadend, where the request has ended: after a timeout (readyState
// 0) open and send, after a transport failure (readyState 1) send. Every send is its own
// generation: the answer, the timer and the events of an earlier one never reach a later one.
//
// The timeout is a DirectorTimer: the director counts it down in the game's time (the installed
// scheduler's time scale, not while the director is paused), on no scheduler, so no scheduler a
// script installs, pauses or unschedules delays or loses it; the response, abort, a director
// reset and destruction stop it. The reset listener is removed from the dispatcher it was added
// to, whichever one the director holds by then.
//
// Lifetime: while a request is in flight the HTTP client's callback holds a reference on this
// object. When the director resets (a restart of the script engine) the object is cut off from
// script; one that has a request in flight or ending keeps one more reference until that request
// ends.
//
// Main thread only.
class XMLHttpRequest : public gale::Ref {
 public:
  enum class ResponseType : uint8_t { TEXT = 0, ARRAY_BUFFER = 1, JSON = 4 };
  enum class ReadyState : uint8_t { UNSENT = 0, OPENED = 1, DONE = 4 };

  // Event forwarders; empty until the script constructor fills them.
  std::function<void()> onloadstart;
  std::function<void()> onload;
  std::function<void()> onloadend;
  std::function<void()> onreadystatechange;
  std::function<void()> onabort;
  std::function<void()> onerror;
  std::function<void()> ontimeout;

  XMLHttpRequest();
  ~XMLHttpRequest() override;

  // False (and nothing changes) unless readyState is 0.
  bool open(const std::string& method, const std::string& url);
  // Why a send is refused now, or null when it may go ahead: a request in flight or ending, or
  // readyState other than 1.
  const char* sendRefusal() const;
  void sendString(const std::string& text);
  void sendBinary(const gale::Data& data);
  void sendRequest();
  void abort();
  // Why setRequestHeader stored nothing.
  enum class HeaderRefusal { NONE, LINE_BREAK, NOT_A_TOKEN, SET_BY_TRANSFER };
  // The value is stored without its leading and trailing HTTP whitespace (space, tab, CR, LF),
  // so a value read from a response header can be sent back as it is. Nothing is stored for a
  // name that is not an HTTP token, a name or value holding CR, LF or NUL, or a header that
  // frames the message or the connection (Content-Length, Host, Connection, ...): the transfer
  // alone sets those, so a script value can never make the server read the body differently.
  HeaderRefusal setRequestHeader(const std::string& name, const std::string& value);
  // The value of the header whatever the case of `name`; empty when absent.
  std::string getResponseHeader(const std::string& name) const;
  std::string getAllResponseHeaders() const;
  // 0 sets no script timeout: the engine's limit for requests without one applies.
  void setTimeout(unsigned long ms);
  // The engine request's limit in milliseconds: the script's timeout plus 2000 once set.
  uint32_t getTimeout() const;

  ReadyState getReadyState() const { return _readyState; }
  uint16_t getStatus() const { return _status; }
  const std::string& getStatusText() const { return _statusText; }
  const std::string& getResponseText() const { return _responseText; }
  // The response body kept for script (text or bytes); each response reports its change.
  size_t getHeldMemory() const override {
    // A short text lives inside the string itself.
    const size_t text =
        _responseText.capacity() > std::string().capacity() ? _responseText.capacity() : 0;
    return text + static_cast<size_t>(_responseBytes.getSize());
  }
  const gale::Data& getResponseBytes() const { return _responseBytes; }
  ResponseType getResponseType() const { return _responseType; }
  void setResponseType(ResponseType type) { _responseType = type; }

  // Set once the director reset cut the object off from script.
  bool isDiscardedByReset() const { return _discardedByReset; }
  // The end of a request that outlived the reset: gives back the reference the reset took.
  void endAfterReset();

 private:
  // Where the current request is: none (or its onloadend has been called), in flight, or ending
  // (its end events are being delivered; onloadend comes next).
  enum class Phase : uint8_t { IDLE, IN_FLIGHT, ENDING };
  // How an ending request ends.
  enum class Ending : uint8_t { LOAD, ERROR, TIMEOUT, ABORT };

  void setReadyState(ReadyState state);
  // From in flight to ending; false (and nothing changes) for a request not in flight.
  bool beginEnd(Ending how);
  // The request has ended: onloadend, where a new send is a new request.
  void finishEnd();
  void setHttpHeaders();
  void setRequestBody(const char* bytes, size_t length);
  void parseResponseHeaders(const std::string& line);
  // The body as UTF-8 text, after the Content-Type's charset (a byte-order mark wins).
  std::string bodyText(const std::vector<char>& body) const;
  void onResponse(gale::network::HttpClient* client, gale::network::HttpResponse* response);
  void onTimeout(float dt);
  void onDirectorReset();

  std::unordered_map<std::string, std::string> _responseHeaders;  // names lower-cased
  std::unordered_map<std::string, std::string> _requestHeaders;   // names as given
  std::string _url;
  std::string _method;
  std::string _responseText;
  std::string _statusText;
  gale::Data _responseBytes;
  gale::network::HttpRequest* _engineRequest = nullptr;  // one reference
  gale::EventListenerCustom* _resetListener = nullptr;   // one reference
  gale::EventDispatcher* _resetDispatcher = nullptr;     // one reference, with the listener
  gale::DirectorTimer _timeoutTimer;
  uint32_t _timeoutMs = 0;
  uint16_t _status = 0;
  ResponseType _responseType = ResponseType::TEXT;
  ReadyState _readyState = ReadyState::UNSENT;
  bool _aborted = false;
  bool _discardedByReset = false;
  Phase _phase = Phase::IDLE;
  Ending _ending = Ending::LOAD;  // meaningful while ending
  bool _retainedByReset = false;
  // Tells the current send's answer from a late answer to an earlier send of this object.
  uint64_t _sendSerial = 0;
};
