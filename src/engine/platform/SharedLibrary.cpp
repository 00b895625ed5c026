/*
 * Opens a library with dlopen and looks up its functions, gathering failures into one log line:
 * find() remembers the first name it misses, and complete() reports it after all lookups.
 */
#include "engine/platform/SharedLibrary.h"

#include <dlfcn.h>

#include "engine/base/Log.h"

namespace gale {

SharedLibrary::SharedLibrary(const char* soname, const char* service)
    : _soname(soname), _service(service) {}

bool SharedLibrary::open() {
  _handle = dlopen(_soname, RTLD_NOW | RTLD_LOCAL);
  if (_handle == nullptr) {
    // dlerror() clears its message when read, so it is called once and kept.
    const char* reason = dlerror();
    log("%s: cannot load %s: %s", _service, _soname, reason != nullptr ? reason : "unknown error");
    return false;
  }
  return true;
}

void* SharedLibrary::find(const char* name) {
  void* address = _handle != nullptr ? dlsym(_handle, name) : nullptr;
  if (address == nullptr && _missing.empty()) _missing = name;
  return address;
}

bool SharedLibrary::complete() const {
  if (_missing.empty()) return true;
  log("%s: cannot load %s: it has no function %s", _service, _soname, _missing.c_str());
  return false;
}

}  // namespace gale
