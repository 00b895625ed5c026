#pragma once

#include <string>

namespace gale {

// A system library that only one service calls (sound, web requests, local storage, the
// desktop bus...), opened with dlopen when that service first needs it instead of being linked:
// start-up then neither maps it nor resolves its symbols, and every library loaded later (the
// GL driver first) searches a smaller global scope. The library is found the way the dynamic
// linker finds a linked one (by its soname), kept local to its users (RTLD_LOCAL) and never
// closed.
//
// Its functions are used through a table generated from one list, each pointer typed from the
// library's own header (below). A library that cannot be opened, or lacks a function of the
// list, is logged once ("SERVICE: cannot load SONAME: REASON") and its table is null: the
// service then behaves as it does without a device or a network.
class SharedLibrary {
 public:
  // `service` names the user in the log line ("Audio", "Network"...).
  SharedLibrary(const char* soname, const char* service);
  ~SharedLibrary() = default;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Opens the library; false (logged) when it cannot be.
  bool open();
  // The address of function `name`, or null (the first missing name is kept for complete()).
  void* find(const char* name);
  // Whether every find() succeeded; logs the first missing function otherwise.
  bool complete() const;

 private:
  const char* _soname;
  const char* _service;
  void* _handle = nullptr;
  std::string _missing;
};

}  // namespace gale

// A function pointer member typed from the library's header declaration of `name`.
#define VELQUIST_LIBRARY_FUNCTION_MEMBER(name) decltype(&::name) name = nullptr;
// Declares `struct Table` holding a pointer to every function of LIST, where LIST is
// `#define LIST(X) X(first) X(second) ...`.
#define VELQUIST_DECLARE_LIBRARY_TABLE(Table, LIST) \
  struct Table {                                    \
    LIST(VELQUIST_LIBRARY_FUNCTION_MEMBER)          \
  };
#define VELQUIST_RESOLVE_LIBRARY_FUNCTION(name) \
  table.name = reinterpret_cast<decltype(&::name)>(library.find(#name));
// Defines `const Table* accessor()`: at its first call (thread-safe) the library SONAME is opened
// and every function of LIST found; null ever after when that failed (logged once).
#define VELQUIST_DEFINE_LIBRARY_TABLE(accessor, Table, LIST, SONAME, SERVICE) \
  const Table* accessor() {                                                   \
    static const Table* const loaded = []() -> const Table* {                 \
      static Table table;                                                     \
      gale::SharedLibrary library(SONAME, SERVICE);                           \
      if (!library.open()) return nullptr;                                    \
      LIST(VELQUIST_RESOLVE_LIBRARY_FUNCTION)                                 \
      return library.complete() ? &table : nullptr;                           \
    }();                                                                      \
    return loaded;                                                            \
  }
