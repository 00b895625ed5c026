#pragma once

#include <cstddef>
#include <string>

namespace gale {

// What the thread bodies and the fatal-end report say about an exception and a thread.
//
// The rule of every worker thread's body (see docs/ARCHITECTURE.md): nothing it runs may let an
// exception leave it. A task that throws (a read error, memory running out) ends as that task's
// failure, reported the way its failures always are, with a log line that describes the
// exception here.

// The exception being handled, for a report: its type and, for a std::exception, its message
// ("std::ios_base::failure: basic_filebuf::underflow ..."); "no exception" outside a handler. The
// first form writes into `out` (always terminated) and allocates nothing it cannot do without,
// for the fatal end; the second is for log lines.
void describeCurrentException(char* out, std::size_t size) noexcept;
std::string describeCurrentException();

// Names the calling thread (the first 15 letters are kept), as the fatal-end report and the
// system's thread lists show it.
void nameCurrentThread(const char* name) noexcept;

// The calling thread, for a report: "the main thread" or "thread NAME (id N)".
void describeCurrentThread(char* out, std::size_t size) noexcept;

}  // namespace gale
