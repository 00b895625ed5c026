#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/base/Ref.h"

namespace gale {
namespace network {

class HttpClient;
class HttpResponse;

// What to ask an HTTP server: method, URL, header lines, body, and the function that receives
// the answer on the main thread. A request may be sent again after it was answered; every send
// takes a snapshot of it.
class HttpRequest : public Ref {
 public:
  // The numbering is the engine's: scripts and tables rely on it.
  enum class Type : int {
    GET = 0,
    POST = 1,
    PUT = 2,
    DELETE = 3,
    UNKNOWN = 4,
  };
  using ResponseCallback = std::function<void(HttpClient* client, HttpResponse* response)>;

  static constexpr float kDefaultTimeoutSeconds = 60.0f;

  HttpRequest() = default;

  void setRequestType(Type type) { _requestType = type; }
  Type getRequestType() const { return _requestType; }
  void setUrl(const std::string& url) { _url = url; }
  const std::string& getUrl() const { return _url; }
  // Whole header lines, each "Name: value".
  void setHeaders(const std::vector<std::string>& headers) { _headers = headers; }
  const std::vector<std::string>& getHeaders() const { return _headers; }
  // The body; sent with POST and PUT only. A null pointer or a length of 0 empties it.
  void setRequestData(const char* data, size_t length);
  const char* getRequestData() const { return _requestData.data(); }
  size_t getRequestDataSize() const { return _requestData.size(); }
  void setTag(const std::string& tag) { _tag = tag; }
  const std::string& getTag() const { return _tag; }
  void setResponseCallback(ResponseCallback callback) { _responseCallback = std::move(callback); }
  const ResponseCallback& getResponseCallback() const { return _responseCallback; }

  // Bounds the whole transfer (connection, redirects and body). A value that is not a positive
  // finite number means the default.
  float timeoutInSeconds = kDefaultTimeoutSeconds;

 private:
  Type _requestType = Type::UNKNOWN;
  std::string _url;
  std::vector<std::string> _headers;
  std::vector<char> _requestData;
  std::string _tag;
  ResponseCallback _responseCallback;
};

}  // namespace network
}  // namespace gale
