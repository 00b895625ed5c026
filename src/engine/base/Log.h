#pragma once

#include <cstddef>

namespace gale {

// The engine's log: formats one message and writes it as one line on standard output.
//
// On the main thread (MainThread::isCurrent) the line is written at once. A line logged on any
// other thread while the application runs (between MainThread::begin and MainThread::shutDown) is
// queued instead and written by the main thread at the start of the next frame, before timers and
// updates, in the order the threads logged; so what a worker reports never lands in the middle of
// the game's own output for a frame. They are also written before the functions other threads
// posted run (MainThread::runPosted), so a worker's line comes before what its result does. At most
// kMaxQueuedLogLines lines (and kMaxQueuedLogBytes bytes) wait between two writes; the rest are
// counted and reported in one line. Outside that span (before the run, after its end) lines from
// any thread are written at once.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

constexpr std::size_t kMaxQueuedLogLines = 1000;
constexpr std::size_t kMaxQueuedLogBytes = 1 << 20;

// Any thread: writes the queued lines now, then the count of dropped ones, if any. The director
// calls it at the start of each frame; the process calls it at exit and before a fatal end.
void writeQueuedLogLines();
// The same at a fatal end, which may come on a thread that holds the queue (memory ran out while
// it queued a line): the lines are written when the queue comes free within a second, and left
// otherwise rather than waited for forever.
void writeQueuedLogLinesBeforeFatalEnd() noexcept;
// Lines queued and not yet written (for tests).
std::size_t queuedLogLines();

// MainThread::begin and MainThread::shutDown switch the queueing on and off; switching it off
// writes what is queued first.
void startQueueingLogLines();
void stopQueueingLogLines();

// The engine's version text.
const char* galeVersion();

}  // namespace gale
