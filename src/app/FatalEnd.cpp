/*
 * Acts as the process's terminate handler, reporting with stack buffers and stdio before it
 * aborts.
 */
#include "app/FatalEnd.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "engine/base/Log.h"
#include "engine/base/ThreadReport.h"

void reportFatalEnd() noexcept {
  // What the game's threads logged before comes first, as it happened first.
  gale::writeQueuedLogLinesBeforeFatalEnd();
  char what[1024];
  char thread[96];
  gale::describeCurrentThread(thread, sizeof thread);
  // Null here means std::terminate was reached without an exception in flight, as when a joinable
  // std::thread is destroyed.
  if (std::current_exception()) {
    gale::describeCurrentException(what, sizeof what);
    std::fprintf(stderr, "velquist: the game ended: %s was not caught on %s\n", what, thread);
  } else {
    std::fprintf(stderr, "velquist: the game ended: std::terminate was called on %s\n", thread);
  }
  // std::abort need not flush stdio streams.
  std::fflush(stderr);
  std::abort();
}

void installFatalEndReport() { std::set_terminate(reportFatalEnd); }
