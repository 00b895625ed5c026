#pragma once

#include <string>
#include <vector>

#include "engine/platform/FileAccess.h"

namespace gale {
namespace extension {

// How a hot update takes a storage path for itself and puts a new version in place so that a
// kill or a power cut at any moment leaves the storage whole: the old version or the new one.
//
// The finish is a journal. Every new file already sits, flushed, in "<storage>/.update/"; a
// record naming the moves and holding the new manifest is written whole into the writable
// folder (kRecordFolder); then the files are renamed into place, their folders flushed, the
// manifest written last, ".update/" removed and the record removed. A record that is still there
// means an interrupted finish: it is completed (never undone: the old files are gone) by the next
// manager of that storage and, before any script runs, by the host's start.

// Holds one storage path's update for this process: an flock on "<storage>/.update.lock", so a
// link to the storage takes the same lock, and a killed holder's lock ends with its process.
class StorageLock {
 public:
  StorageLock() = default;
  // Takes the lock without waiting; not held (and *error says why) when another holder has it.
  static StorageLock tryTake(const std::string& storagePath, std::string* error);
  // Tries for up to `waitMilliseconds`.
  static StorageLock take(const std::string& storagePath, int waitMilliseconds, std::string* error);
  bool held() const { return _file.valid(); }
  void release() { _file.reset(); }

 private:
  FileDescriptor _file;
};

struct FinishRecord {
  std::string storagePath;         // absolute, ending in '/'
  std::vector<std::string> moves;  // relative paths: .update/PATH -> PATH
  std::string manifest;            // the new project.manifest, written after the moves
};

// The storage path with every link followed, ending in '/': two names of one folder share a
// record.
std::string canonicalStoragePath(const std::string& storagePath);

// The folder of the records, below the writable folder.
constexpr const char* kRecordFolder = ".unfinished-updates/";

// Where the record of `storagePath`'s finish lives (one per storage, whatever link names it).
std::string finishRecordPath(const std::string& storagePath);

// Writes the record whole. From then on the finish goes forward, here or at the next start.
bool writeFinishRecord(const FinishRecord& record, std::string* error);

// Does (or completes) the finish the record describes; the caller holds the storage's lock.
// Moves done already are skipped. False, with the record kept, when a file cannot be moved.
bool completeFinish(const FinishRecord& record, std::string* error);

// Completes a finish left for `storagePath` (the caller holds its lock). True when there was
// none or it is complete now; *completedVersion is then the version it put in place ("" when
// there was none).
bool completePendingFinish(const std::string& storagePath, std::string* completedVersion,
                           std::string* error);

// The host's start: completes every finish recorded in the writable folder, waiting a little
// for a storage another instance holds (logged, and left to it, when it does not let go).
void completeUnfinishedUpdates();

// The steps of a finish, for tests that stop a process at one of them.
enum class FinishStep {
  kRecorded,         // the record is written, nothing moved
  kMoved,            // one more file is in place (path: the relative path)
  kManifestWritten,  // every file and the manifest are in place; the record remains
  kDone,             // the record is removed
};
using FinishStepHook = void (*)(FinishStep step, const std::string& path);
void setFinishStepHook(FinishStepHook hook);

}  // namespace extension
}  // namespace gale
