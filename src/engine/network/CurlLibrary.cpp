#include "engine/network/CurlLibrary.h"

#include "engine/base/Log.h"

namespace gale {
namespace network {

namespace {

VELQUIST_DEFINE_LIBRARY_TABLE(openCurl, CurlFunctions, VELQUIST_CURL_FUNCTIONS,
                              VELQUIST_CURL_SONAME, "Network")

}  // namespace

const CurlFunctions* curlLibrary() {
  // libcurl's global state is made once, before any handle and while no other thread can be
  // inside libcurl: the first caller does it, the others wait for this static.
  static const CurlFunctions* const ready = []() -> const CurlFunctions* {
    const CurlFunctions* table = openCurl();
    if (table == nullptr) return nullptr;
    const CURLcode code = table->curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) {
      log("Network: libcurl cannot start: %s", table->curl_easy_strerror(code));
      return nullptr;
    }
    return table;
  }();
  return ready;
}

}  // namespace network
}  // namespace gale
