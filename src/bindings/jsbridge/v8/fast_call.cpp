#include "bindings/jsbridge/v8/fast_call.h"

#include <cstring>

#include "bindings/jsbridge/v8/log.h"

namespace se {

namespace {
// The sites register themselves while static objects are made, so the list head must be
// constant-initialised.
FastCallSite* g_sites = nullptr;
}  // namespace

namespace internal {
FastCallSite* g_fastCallSite = nullptr;

bool refuseForSite(FastCallSite* site) {
  if (site->enabled()) {
    site->setEnabled(false);
    SE_LOGE_AT(__LINE__,
               "%s reached script inside a fast call, which cannot run script: that part was "
               "skipped, and the method takes the generic path from now on\n",
               site->name());
  }
  return true;
}
}  // namespace internal

FastCallSite::FastCallSite(const char* name) : _name(name), _next(g_sites) { g_sites = this; }

FastCallSite* FastCallSite::find(const char* name) {
  for (FastCallSite* site = g_sites; site; site = site->_next)
    if (std::strcmp(site->_name, name) == 0) return site;
  return nullptr;
}

void FastCallSite::setAllEnabled(bool enabled) {
  for (FastCallSite* site = g_sites; site; site = site->_next) site->_enabled = enabled;
}

}  // namespace se
