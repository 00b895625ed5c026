/*
 * Each response holds one reference on the request it answers, if given one, until its
 * destruction.
 */
#include "engine/network/HttpResponse.h"

#include "engine/network/HttpRequest.h"

namespace gale {
namespace network {

HttpResponse::HttpResponse(HttpRequest* request) : _request(request) {
  if (_request) _request->retain();
}

HttpResponse::~HttpResponse() {
  if (_request) _request->release();
}

}  // namespace network
}  // namespace gale
