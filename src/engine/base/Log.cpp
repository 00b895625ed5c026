/*
 * Formats a message into one line, then either writes it to standard output at once or, off the
 * main thread while queueing is on, appends it to a shared buffer. One mutex guards that buffer,
 * its counters and its flags. Draining writes the stored text followed by the count of dropped
 * lines, then resets both. Lines written at once bypass the buffer, so a main-thread line can come
 * out ahead of lines queued earlier.
 */
#include "engine/base/Log.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "engine/base/MainThread.h"

namespace gale {

namespace {

struct QueuedLines {
  std::mutex mutex;  // held while queued lines are written, so two writes never interleave
  std::string text;  // the queued lines, each with its line end
  std::size_t lines = 0;
  std::size_t dropped = 0;
  bool queueing = false;
  bool exitHandlerAdded = false;
};

// Never destroyed: threads may log while the process ends.
QueuedLines& queued() {
  static QueuedLines* instance = new QueuedLines();
  return *instance;
}

void writeOut(const std::string& text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Called with the mutex held.
void writeQueuedLocked(QueuedLines& q) {
  if (q.dropped != 0) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "Log: %zu lines from other threads were dropped (more than %zu in one frame)\n",
                  q.dropped, kMaxQueuedLogLines);
    q.text += line;
    q.dropped = 0;
  }
  writeOut(q.text);
  q.text.clear();
  q.lines = 0;
}

void writeQueuedAtExit() { writeQueuedLogLines(); }

// True when the line was queued.
bool queueLine(const std::string& line) {
  if (MainThread::isCurrent()) return false;
  QueuedLines& q = queued();
  std::lock_guard<std::mutex> lock(q.mutex);
  if (!q.queueing) return false;
  // Either limit refuses a line: with 1000 lines held the next is dropped, and a long line may be
  // dropped for its bytes while a later, shorter one still fits.
  if (q.lines < kMaxQueuedLogLines && q.text.size() + line.size() <= kMaxQueuedLogBytes) {
    q.text += line;
    ++q.lines;
  } else {
    // A dropped line still returns true, so log() does not write it directly.
    ++q.dropped;
  }
  return true;
}

}  // namespace

void log(const char* format, ...) {
  char small[1024];
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf uses up args; formatting a long message again needs its own copy.
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(copy);
    return;
  }
  std::string line;
  // n leaves out the terminating zero: 1023 characters fit in small, 1024 take the second pass.
  if (static_cast<size_t>(n) < sizeof small) {
    line.assign(small, static_cast<size_t>(n));
  } else {
    line.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(line.data(), line.size(), format, copy);
    line.resize(static_cast<size_t>(n));
  }
  va_end(copy);
  line.push_back('\n');
  if (queueLine(line)) return;
  writeOut(line);
}

void writeQueuedLogLines() {
  QueuedLines& q = queued();
  std::lock_guard<std::mutex> lock(q.mutex);
  if (q.text.empty() && q.dropped == 0) return;
  writeQueuedLocked(q);
}

void writeQueuedLogLinesBeforeFatalEnd() noexcept {
  QueuedLines& q = queued();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::unique_lock<std::mutex> lock(q.mutex, std::try_to_lock);
    if (lock.owns_lock()) {
      try {
        if (!q.text.empty() || q.dropped != 0) writeQueuedLocked(q);
      } catch (...) {
        // No memory left to add the count of dropped lines: the lines themselves are gone too.
      }
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::size_t queuedLogLines() {
  QueuedLines& q = queued();
  std::lock_guard<std::mutex> lock(q.mutex);
  return q.lines;
}

void startQueueingLogLines() {
  QueuedLines& q = queued();
  std::lock_guard<std::mutex> lock(q.mutex);
  q.queueing = true;
  if (!q.exitHandlerAdded) {
    // Stays set after queueing stops, so a later start does not register the handler twice.
    q.exitHandlerAdded = true;
    std::atexit(writeQueuedAtExit);
  }
}

void stopQueueingLogLines() {
  QueuedLines& q = queued();
  std::lock_guard<std::mutex> lock(q.mutex);
  // Cleared under the same lock as the final write, so no line can be queued after it.
  q.queueing = false;
  writeQueuedLocked(q);
}

const char* galeVersion() { return "Gale 1.0.0"; }

}  // namespace gale
