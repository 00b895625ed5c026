#pragma once

#include <cstdarg>
#include <cstdio>
#include <functional>

namespace se {

// Every diagnostic line of the runtime and the bindings goes through these two functions.
// Neither adds a prefix or a line end: the caller's format carries the whole line.
void logDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats into a growing buffer (16,384 bytes first) and writes the text in chunks of
// 16,384 bytes to the debugger output and to `stream`, flushing after every chunk.
void logWrite(FILE* stream, const char* format, va_list args);

// The debugger output: receives every chunk, zero-terminated. None by default.
using DebuggerOutput = std::function<void(const char* chunk)>;
void setDebuggerOutput(DebuggerOutput output);
// Convenience: append every chunk to a file (empty path: no debugger output).
bool setDebuggerOutputFile(const char* path);

// Run just before the process ends on a fatal error of the script engine, so that output waiting
// elsewhere (the host's queued lines of other threads) is written first. None by default.
void setBeforeFatalEnd(void (*hook)());
void runBeforeFatalEnd();

}  // namespace se

namespace se {
namespace internal {
// The part of a compiler source path from its last "src/" folder on ("src/bindings/..."),
// whatever folder the tree was built from; other paths are returned whole.
constexpr const char* sourcePath(const char* path) {
  const char* result = path;
  for (const char* p = path; *p; ++p) {
    if (p[0] == 's' && p[1] == 'r' && p[2] == 'c' && p[3] == '/' && (p == path || p[-1] == '/'))
      result = p;
  }
  return result;
}
}  // namespace internal
}  // namespace se

#define SE_SOURCE_PATH (::se::internal::sourcePath(__FILE__))

// Error line with the source location: "E/jsbridge (L): [ERROR] (file, L): message".
// `line` is the message's fixed number; the file is the compiler's path of the caller.
#define SE_LOGE_AT(line, format, ...)                                                      \
  ::se::logError("E/jsbridge (%d): [ERROR] (%s, %d): " format, line, SE_SOURCE_PATH, line, \
                 ##__VA_ARGS__)
