#pragma once

#include "engine/network/CurlLibrary.h"

#include <string>

namespace gale {
namespace network {

// The web services' common transfer rules, set on a fresh easy handle: the URL; only http and
// https, also for redirects (followed, at most kMaxWebRedirects); TLS peers and host names
// verified against the system's certificate store; loopback never through a proxy (other hosts
// follow the usual proxy variables); no signals; libcurl's error text into `errorBuffer`
// (CURL_ERROR_SIZE bytes, alive as long as the handle); the codings ContentDecoder undoes asked
// for, the body handed over as sent: the transfer's ContentDecoder undoes its codings.
constexpr long kMaxWebRedirects = 10;
void applyWebTransferOptions(CURL* easy, const std::string& url, char* errorBuffer);

}  // namespace network
}  // namespace gale
