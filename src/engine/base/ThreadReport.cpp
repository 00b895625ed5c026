/*
 * Builds short texts about the current exception and thread in buffers the caller supplies, with
 * snprintf cutting what does not fit. The string form wraps the buffer form, so its text is at
 * most 1023 characters.
 */
#include "engine/base/ThreadReport.h"

#include <cxxabi.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include "engine/base/MainThread.h"

namespace gale {

void describeCurrentException(char* out, std::size_t size) noexcept {
  if (size == 0) return;
  out[0] = '\0';
  if (!std::current_exception()) {
    std::snprintf(out, size, "no exception");
    return;
  }
  // The type is null for an exception that did not come from C++ code.
  const std::type_info* type = abi::__cxa_current_exception_type();
  const char* typeName = "an exception of unknown type";
  char* readable = nullptr;
  if (type != nullptr) {
    int status = 0;
    readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    typeName = readable != nullptr ? readable : type->name();
  }
  // Rethrowing lets the catch clauses sort out whether the object has a what() text; neither
  // handler lets it escape this noexcept function.
  try {
    throw;
  } catch (const std::exception& e) {
    std::snprintf(out, size, "%s: %s", typeName, e.what());
  } catch (...) {
    std::snprintf(out, size, "%s", typeName);
  }
  std::free(readable);
}

std::string describeCurrentException() {
  char text[1024];
  describeCurrentException(text, sizeof text);
  return text;
}

void nameCurrentThread(const char* name) noexcept {
  // Linux allows 16 bytes including the terminator and rejects a longer name outright, so it is
  // cut first.
  char kept[16];
  std::snprintf(kept, sizeof kept, "%s", name);
  pthread_setname_np(pthread_self(), kept);
}

void describeCurrentThread(char* out, std::size_t size) noexcept {
  if (size == 0) return;
  if (MainThread::isCurrent()) {
    std::snprintf(out, size, "the main thread");
    return;
  }
  char name[16] = "";
  pthread_getname_np(pthread_self(), name, sizeof name);
  std::snprintf(out, size, "thread %s (id %ld)", name[0] != '\0' ? name : "without a name",
                static_cast<long>(::syscall(SYS_gettid)));
}

}  // namespace gale
