/*
 * Copies the body bytes into the request, so the caller may free its buffer afterwards.
 */
#include "engine/network/HttpRequest.h"

namespace gale {
namespace network {

void HttpRequest::setRequestData(const char* data, size_t length) {
  if (data == nullptr || length == 0) {
    _requestData.clear();
    return;
  }
  _requestData.assign(data, data + length);
}

}  // namespace network
}  // namespace gale
