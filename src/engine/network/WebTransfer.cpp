#include "engine/network/WebTransfer.h"

#include <cstdlib>

#include "engine/network/ContentDecoder.h"

namespace gale {
namespace network {

namespace {

constexpr const char* kWebProtocols = "http,https";

// Hosts that never go through a proxy: the user's own list (which libcurl would read itself were
// the option not set) and loopback.
const char* noProxyHosts() {
  static const std::string hosts = [] {
    std::string list;
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
      const char* value = std::getenv(name);
      if (value != nullptr && *value != '\0') {
        list = value;
        break;
      }
    }
    if (list == "*") return list;
    if (!list.empty()) list += ",";
    return list + "localhost,127.0.0.0/8,::1";
  }();
  return hosts.c_str();
}

}  // namespace

void applyWebTransferOptions(CURL* easy, const std::string& url, char* errorBuffer) {
  const CurlFunctions& lib = curl();
  lib.curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  lib.curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  lib.curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kWebProtocols);
  lib.curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kWebProtocols);
  lib.curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  lib.curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxWebRedirects);
  lib.curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  lib.curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  lib.curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxyHosts());
  lib.curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  lib.curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
  // Compressed answers are asked for and undone by ContentDecoder, not by libcurl.
  lib.curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, ContentDecoder::acceptedEncodings());
  lib.curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
}

}  // namespace network
}  // namespace gale
