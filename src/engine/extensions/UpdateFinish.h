#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/extensions/ManifestAsset.h"
#include "engine/platform/FileAccess.h"

namespace gale {
namespace extension {

class StorageTree;

// How a hot update takes a storage path for itself and puts a new version in place so that a
// kill, a power cut or a full disk at any moment leaves the storage whole: the old version or the
// new one.
//
// The finish is a journal that lives with the storage, so that every path and every writable
// folder that reaches the storage finds it. Every new file already sits, flushed, in
// "<storage>/.update/". The new manifest is written beside its place (kNextManifestFileName), the
// storage is named in the writable folder (kPointerFolder: the host's start finds it there), and
// the journal (kJournalFileName: the moves, the digests of the manifest it replaces and of the
// new one) is written whole. Then the files are renamed into place, their folders flushed, the
// new manifest renamed over the old one (no new disk space is needed after the first move), and
// ".update/", the journal and the pointer removed.
//
// A journal still there means an interrupted finish. It is completed (never undone: the old files
// are gone) only over the storage state it was made from: while the storage's manifest is the one
// it replaces (or already the new one). A journal that cannot be read, whose manifest cannot be
// used or is older than the storage's, or whose storage has moved on is removed with a line; one
// that cannot be completed now (a read-only disk, a folder in the way) costs a line and is tried
// again by the next start or update.
//
// Every path below the storage is walked without following a link (StorageTree): a link in the
// download folder or in a folder a file moves into is removed, never entered. The journal keeps
// each move's digest, so a completion knows what it completes: a file to move that is gone (a
// cleaning tool emptied ".update/") or no longer has its digest is looked for in its place, and
// an asset whose file is not there as the journal says (or that was lost with a link on its way)
// is named in kRefetchFileName beside the manifest. The next update fetches those assets again,
// whatever the versions say; it never answers "up to date" while one is named.
//
// An archive's files are not named by the manifest, so the storage keeps what each archive put in
// place (kArchivesFileName, bound to the manifest's digest, written by the finish from what its
// update verified and carried over from the record of the manifest it replaces). When a link on a
// move's way is removed, an archive with a file below it, or one whose files are not known (no
// record, a record of another manifest, a damaged one), is named to be fetched again.

// Names in the storage path that belong to its updates. Anything else than a regular file at one
// of them (a link, a folder, a pipe) is removed, never followed.
constexpr const char* kLockFileName = ".update.lock";
constexpr const char* kJournalFileName = ".update.journal";
constexpr const char* kNextManifestFileName = ".update.manifest";
// The assets of the storage's manifest that are not as it says, bound to that manifest's digest.
constexpr const char* kRefetchFileName = ".update.refetch";
// What each archive of the storage's manifest put in place, bound to that manifest's digest.
constexpr const char* kArchivesFileName = ".update.archives";
// A record of archives lists files at about 80 bytes each; a larger file is refused unread.
constexpr size_t kMaxArchivesRecordBytes = 16u << 20;
// A journal holds the new manifest's text as a JSON string (at most twice its bytes) and a move
// for each of its files (at most twice what the manifest spends on the file): four times
// Manifest::kMaxManifestBytes, so that every manifest a server may send fits with all its files
// to move. Only what archives extract adds to it; a journal that would be larger is not written
// (the update fails before it moves anything), and a file above it is refused unread.
constexpr size_t kMaxJournalBytes = 64u << 20;
// The folder of the writable folder that names every storage with a finish under way.
constexpr const char* kPointerFolder = ".unfinished-updates/";

// Holds one storage path's update for this process: an flock on "<storage>/.update.lock", so a
// link to the storage takes the same lock, and a killed holder's lock ends with its process.
//
// The process also keeps which lock files it holds, whichever thread holds them: a holder of this
// process (a manager, a finish on its own thread) lets go only through the main thread, so the
// main thread never waits for one of them (take answers at once, heldHere tells).
class StorageLock {
 public:
  // The lock file's device and inode: the storage, whatever path or link names it.
  using Key = std::pair<dev_t, ino_t>;

  StorageLock() = default;
  ~StorageLock() { release(); }
  StorageLock(StorageLock&& other) noexcept;
  StorageLock& operator=(StorageLock&& other) noexcept;
  StorageLock(const StorageLock&) = delete;
  StorageLock& operator=(const StorageLock&) = delete;

  // Takes the lock without waiting; not held (and *error says why) when it cannot be taken.
  // *heldElsewhere (when given) tells whether the reason is another holder.
  static StorageLock tryTake(const std::string& storagePath, std::string* error,
                             bool* heldElsewhere = nullptr);
  // Tries for up to `waitMilliseconds` while a holder in another process has it; a holder in this
  // process (heldHere) and any other failure (a read-only disk, no such folder) answer at once.
  static StorageLock take(const std::string& storagePath, int waitMilliseconds, std::string* error,
                          bool* heldElsewhere = nullptr);
  // Whether a StorageLock of this process holds the storage at `storagePath`.
  static bool heldHere(const std::string& storagePath);
  // The key of the storage at `storagePath`; false when it has no lock file yet.
  static bool keyOf(const std::string& storagePath, Key* key);

  bool held() const { return _file.valid(); }
  const Key& key() const { return _key; }
  void release();

 private:
  FileDescriptor _file;
  Key _key{0, 0};
};

// Whether the relative path `relative` of a storage (or of its download folder) is, or lies
// below, one of the names its updates keep for themselves (letter case aside): the manifests,
// ".update" and every ".update.*" name, ".unfinished-updates". No asset nor archive entry may be
// placed there.
bool isUpdateOwnPath(const std::string& relative);

// One file a finish puts in place: .update/FILE -> FILE, with the digest it was verified with and
// the asset it belongs to (an archive's files belong to the archive).
struct FinishMove {
  std::string file;
  std::string md5;
  std::string asset;
  // The file as it was verified; a finish that goes on at once moves it only while it is still
  // that file (a completion at a later start checks its digest instead). Not kept in the journal.
  FileIdentity identity;
};

// What one archive put in place: the archive's digest and the files its extraction wrote
// (relative to the storage), each with the digest of the bytes written.
struct ArchiveFiles {
  std::string md5;
  std::vector<ExtractedFile> files;
};
using ArchiveRecord = std::map<std::string, ArchiveFiles>;  // archive asset -> what it placed

struct FinishRecord {
  std::vector<FinishMove> moves;
  std::string manifest;  // the new project.manifest, put in place after the moves
  // The archives this update extracted. runFinish adds, for each other archive of the new
  // manifest, what the storage's record of the manifest it replaces says of it (same digest).
  ArchiveRecord archives;
  // What the caller knows already, so that nothing is read or parsed twice; each may be left
  // empty. The MD5 digest of `manifest`; how many archives it names (-1: not known, it is parsed
  // to tell; a manifest without archives is then never parsed); the digest of the storage's
  // manifest this one replaces, valid while that file keeps `replacesIdentity`.
  std::string digest;
  int archiveCount = -1;
  // `manifest` shared instead of copied (it is then left empty): a large text is never copied.
  std::shared_ptr<const std::string> sharedManifest;
  std::string replaces;
  FileIdentity replacesIdentity;
};

// The storage path with every link followed, ending in '/'.
std::string canonicalStoragePath(const std::string& storagePath);

// Where the journal of `storagePath`'s finish lives.
std::string finishJournalPath(const std::string& storagePath);
// Where the writable folder names `storagePath` while its finish is under way.
std::string finishPointerPath(const std::string& storagePath);

// Makes "<storage>/.update/" the update's own before anything in it is read: anything else than a
// real folder there (a link to another folder, a file) is removed, never followed.
bool ownDownloadFolder(const std::string& storagePath, std::string* error);
// Clears what earlier updates left in the download folder: everything, or, for a resume of the
// same version (`keepFiles`), every link and everything else than a regular file or a folder.
void clearDownloadFolder(const std::string& storagePath, bool keepFiles);
// Makes the way for a download of `relative` into the download folder: its folders are made,
// and what stands where one of them or the file itself goes (a link, a file, a pipe) is removed.
bool clearDownloadPath(const StorageTree& storage, const std::string& relative, std::string* error);

// Runs a finish (the caller holds the storage's lock): writes the new manifest beside its place,
// the pointer and the journal, from which it goes forward, here or at the next start. Then
// completes it from what it wrote, without reading the journal back: each file moves only while
// it is still the file that was verified (FinishMove::identity). True when
// the new manifest is in place (files found changed are named in kRefetchFileName); false, with
// the journal kept when it was written, when the finish cannot go on now.
bool runFinish(const std::string& storagePath, FinishRecord record, std::string* error);

// Completes the finish whose journal `storagePath` holds (the caller holds its lock). True when
// there was none, when it is complete now (*completedVersion is then the version it put in place)
// or when the journal was refused and removed (*completedVersion empty); false, with the journal
// kept, when it cannot be completed now. `verifySources`: each file is checked to still have its
// digest before it is moved (a finish that verified them a moment ago skips it).
bool completePendingFinish(const std::string& storagePath, std::string* completedVersion,
                           std::string* error, bool verifySources = true);

// The assets kRefetchFileName names for the storage's manifest whose digest is `manifestDigest`
// (none when it names another manifest).
std::set<std::string> assetsToRefetch(const std::string& storagePath,
                                      const std::string& manifestDigest);

// What kArchivesFileName says the archives of the storage's manifest (digest `manifestDigest`) put
// in place: empty when it names another manifest or is missing; refused with a line (and empty)
// when it is damaged, too large, not a regular file, or names a path outside the storage or at
// one of the update's own names.
ArchiveRecord archivesOf(const std::string& storagePath, const std::string& manifestDigest);

// The host's start: completes the finish of every storage the writable folder names, waiting a
// little (kStartWaitMilliseconds for all storages together) only for a storage another instance
// holds (logged, and left to it, when it does not let go). A storage this process holds (a finish
// still running when the host restarted its script) is left to that finish at once, without a
// line. A pointer whose storage holds no journal is removed only under that storage's lock: its
// finish may be writing the journal.
constexpr int kStartWaitMilliseconds = 5000;
void completeUnfinishedUpdates();

// The steps of a finish, for tests that stop a process at one of them.
enum class FinishStep {
  kPointed,          // the writable folder names the storage; no journal yet
  kRecorded,         // the journal is written, nothing moved
  kMoved,            // one more file is in place (path: the relative path)
  kManifestWritten,  // every file and the manifest are in place; the journal remains
  kDone,             // the journal is removed
};
using FinishStepHook = void (*)(FinishStep step, const std::string& path);
void setFinishStepHook(FinishStepHook hook);

}  // namespace extension
}  // namespace gale
