#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "engine/extensions/UpdateFinish.h"
#include "engine/platform/FileAccess.h"

namespace gale {
namespace extension {

// What a finish run in the background found.
struct FinishOutcome {
  bool done = false;  // the new manifest is in place
  std::string error;  // why not
  // An asset whose file was gone or had changed before anything moved: fetched again by a retry.
  std::string staleAsset;
  // The new manifest as it was put in place: its digest, its file, and what the finish found off
  // and named to fetch again.
  std::string digest;
  FileIdentity manifestIdentity;
  std::set<std::string> refetch;
};

// Puts a verified update in place on a thread of its own, so that a finish of hundreds of
// thousands of files (a flush of the whole payload, a rename per file) never holds the frames.
// The thread first looks at every file to move (still the file that was verified, a place to go
// on the same disk) without changing anything, then runs the finish (runFinish: the journal, the
// moves, the flush, the records, the manifest last), with every guarantee it gives against kills
// and power cuts. The outcome reaches `done` on the main thread, between frames as soon as the
// loop wakes (MainThread::postPromptly), together with the storage's lock, held throughout. A
// `done` that is never run (the director ended first) lets the lock go on the main thread.
//
// The process waits for a finish under way before it ends (waitForAll, also at its exit), so a
// closed window never cuts one short; a kill does, and the next start completes it from its
// journal.
//
// A finish whose manager is gone (let go by script, or its run ended with a restart) still ends as
// above, its outcome reaching no manager. Meanwhile a new manager of its storage waits for it
// without holding a frame (afterAbandoned) instead of being refused.
class BackgroundFinish {
 public:
  using Done = std::function<void(FinishOutcome outcome, StorageLock lock)>;
  using Id = std::uint64_t;

  // `record` holds the moves as verified and the new manifest's shared text (the manager's parsed
  // manifest stays on the main thread: script may change it meanwhile). `updatePath` is the
  // download folder as the messages name it. Main thread; the finish's id.
  static Id start(std::string storagePath, std::string updatePath, StorageLock lock,
                  FinishRecord record, Done done);
  // Main thread: the manager that started finish `id` is gone; the finish goes on.
  static void abandon(Id id);
  // Main thread: when a finish of this process whose manager is gone holds the storage at
  // `storagePath`, `then` runs at the main loop's next pass after that finish's outcome was
  // handed back and its lock let go, and this is true; otherwise false (no finish there, or its
  // manager is still there: a second manager of one storage is refused as ever).
  static bool afterAbandoned(const std::string& storagePath, std::function<void()> then);
  // Waits for every finish under way. Any thread but a finish's own.
  static void waitForAll();
  // Finishes under way (for tests).
  static size_t running();
};

}  // namespace extension
}  // namespace gale
