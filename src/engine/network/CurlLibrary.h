#pragma once

// libcurl for the network services, opened when the first transfer is made instead of linked:
// every file of the services reaches libcurl through this header and its table, never directly.
//
// A call through a table member has the function's own name (`lib.curl_easy_setopt(...)`), so
// the header's function-like macros of those names must not be the type-checking ones (they
// expand to direct calls); disabled here, the only place libcurl's header is included from.
#ifndef CURL_DISABLE_TYPECHECK
#define CURL_DISABLE_TYPECHECK
#endif
#include <curl/curl.h>
#ifdef CURLINC_TYPECHECK_GCC_H
#error "<curl/curl.h> was included before engine/network/CurlLibrary.h"
#endif

#include "engine/platform/SharedLibrary.h"

namespace gale {
namespace network {

// clang-format off
#define VELQUIST_CURL_FUNCTIONS(X)                                                               \
  X(curl_global_init) X(curl_easy_strerror)                                                      \
  X(curl_easy_init) X(curl_easy_setopt) X(curl_easy_getinfo) X(curl_easy_perform)                \
  X(curl_easy_cleanup)                                                                           \
  X(curl_multi_init) X(curl_multi_setopt) X(curl_multi_add_handle) X(curl_multi_remove_handle)   \
  X(curl_multi_perform) X(curl_multi_poll) X(curl_multi_wakeup) X(curl_multi_info_read)          \
  X(curl_multi_cleanup)                                                                          \
  X(curl_slist_append) X(curl_slist_free_all)
// clang-format on
VELQUIST_DECLARE_LIBRARY_TABLE(CurlFunctions, VELQUIST_CURL_FUNCTIONS)

// libcurl with its global state made: opened at the first call (thread-safe, from any thread),
// null ever after when it cannot be (logged once: "Network: cannot load SONAME: REASON"). Every
// transfer starts here: a service without it fails its requests as it does without a network.
const CurlFunctions* curlLibrary();

// What a request that needed libcurl ends with when it cannot be loaded (the log says why).
constexpr const char* kCurlMissingText = "No network: libcurl cannot be loaded";

// The table where a libcurl handle or list exists: only a loaded library made one.
inline const CurlFunctions& curl() { return *curlLibrary(); }

}  // namespace network
}  // namespace gale
