#pragma once

#include <string>
#include <vector>

#include "engine/base/Ref.h"

namespace gale {
namespace network {

class HttpRequest;

// The answer to one send of a request, handed to the request's callback on the main thread.
class HttpResponse : public Ref {
 public:
  // Holds a reference on the request it answers.
  explicit HttpResponse(HttpRequest* request);
  ~HttpResponse() override;

  HttpRequest* getHttpRequest() const { return _request; }
  // False for a transport failure and for any status of 400 or more.
  bool isSucceed() const { return _succeed; }
  // The last response's HTTP status; -1 when the transfer failed.
  long getResponseCode() const { return _responseCode; }
  // Why the transfer failed; empty when it did not.
  const std::string& getErrorBuffer() const { return _errorBuffer; }
  // Status lines and header lines exactly as received, with their line ends, for every
  // response of a redirect chain in order (each block ends with its empty line).
  std::vector<char>* getResponseHeader() { return &_responseHeader; }
  // The body of the last response.
  std::vector<char>* getResponseData() { return &_responseData; }

  void setSucceed(bool succeed) { _succeed = succeed; }
  void setResponseCode(long code) { _responseCode = code; }
  void setErrorBuffer(std::string text) { _errorBuffer = std::move(text); }
  void setResponseHeader(std::vector<char> bytes) { _responseHeader = std::move(bytes); }
  void setResponseData(std::vector<char> bytes) { _responseData = std::move(bytes); }

 private:
  HttpRequest* _request;
  bool _succeed = false;
  long _responseCode = 0;
  std::string _errorBuffer;
  std::vector<char> _responseHeader;
  std::vector<char> _responseData;
};

}  // namespace network
}  // namespace gale
