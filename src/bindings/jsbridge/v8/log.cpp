/*
 * Formats printf-style messages and hands each chunk first to one replaceable debugger output, a
 * callback or an appended file, then to a stdio stream. logDebug and logError differ only in that
 * stream. One mutex guards the output and its file; the fatal-end hook is a separate atomic
 * pointer.
 */
#include "bindings/jsbridge/v8/log.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace se {

namespace {

constexpr size_t kChunkSize = 16384;

std::mutex g_debuggerMutex;
DebuggerOutput g_debuggerOutput;
FILE* g_debuggerFile = nullptr;
std::atomic<void (*)()> g_beforeFatalEnd{nullptr};

void writeDebuggerChunk(const char* chunk) {
  // The lock is held during the callback and is not recursive, so an output must not log or
  // replace itself.
  std::lock_guard<std::mutex> lock(g_debuggerMutex);
  if (g_debuggerOutput) g_debuggerOutput(chunk);
}

}  // namespace

void setBeforeFatalEnd(void (*hook)()) { g_beforeFatalEnd.store(hook); }

void runBeforeFatalEnd() {
  // Loaded once, so the pointer tested is the pointer called.
  if (void (*hook)() = g_beforeFatalEnd.load()) hook();
}

void setDebuggerOutput(DebuggerOutput output) {
  std::lock_guard<std::mutex> lock(g_debuggerMutex);
  g_debuggerOutput = std::move(output);
}

bool setDebuggerOutputFile(const char* path) {
  std::lock_guard<std::mutex> lock(g_debuggerMutex);
  if (g_debuggerFile) {
    std::fclose(g_debuggerFile);
    g_debuggerFile = nullptr;
  }
  // Dropped before opening, so a failed open leaves no output using the closed file.
  g_debuggerOutput = nullptr;
  if (!path || !*path) return true;
  g_debuggerFile = std::fopen(path, "a");
  if (!g_debuggerFile) return false;
  g_debuggerOutput = [](const char* chunk) {
    std::fputs(chunk, g_debuggerFile);
    std::fflush(g_debuggerFile);
  };
  return true;
}

void logWrite(FILE* stream, const char* format, va_list args) {
  size_t size = kChunkSize;
  char* buffer = nullptr;
  int length = -1;
  for (;;) {
    buffer = static_cast<char*>(std::malloc(size));
    if (!buffer) return;
    va_list copy;
    // Each retry needs a fresh copy, because vsnprintf consumes its list.
    va_copy(copy, args);
    length = std::vsnprintf(buffer, size - 3, format, copy);
    va_end(copy);
    if (length < 0) {
      std::free(buffer);
      return;
    }
    // A length of 16380 fits the first buffer; 16381 retries with 32768.
    if (static_cast<size_t>(length) < size - 3) break;
    std::free(buffer);
    size *= 2;
  }

  // Every chunk is written and flushed on its own, also for an empty text.
  char chunk[kChunkSize + 1];
  const size_t total = static_cast<size_t>(length);
  size_t offset = 0;
  do {
    std::memset(chunk, 0, sizeof chunk);
    // 20000 characters go out as 16384, then 3616.
    const size_t n = total - offset < kChunkSize ? total - offset : kChunkSize;
    std::memcpy(chunk, buffer + offset, n);
    writeDebuggerChunk(chunk);
    std::fprintf(stream, "%s", chunk);
    std::fflush(stream);
    offset += kChunkSize;
  } while (offset < total);
  std::fflush(stdout);
  std::free(buffer);
}

void logDebug(const char* format, ...) {
  va_list args;
  va_start(args, format);
  logWrite(stdout, format, args);
  va_end(args);
}

void logError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  logWrite(stderr, format, args);
  va_end(args);
}

}  // namespace se
