#include "engine/extensions/UpdateFinish.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/base/Log.h"
#include "engine/base/RefPtr.h"
#include "engine/extensions/AssetFiles.h"
#include "engine/extensions/AssetsManagerEx.h"
#include "engine/extensions/Manifest.h"
#include "engine/extensions/StorageTree.h"
#include "engine/extensions/UpdatePaths.h"
#include "engine/extensions/UpdateRecords.h"
#include "engine/platform/FileReplacement.h"
#include "engine/platform/FileUtils.h"

namespace gale {
namespace extension {

namespace fs = std::filesystem;

namespace {

std::atomic<FinishStepHook> stepHook{nullptr};

void reached(FinishStep step, const std::string& path) {
  if (FinishStepHook hook = stepHook.load(std::memory_order_acquire)) hook(step, path);
}

// The digest of the storage's manifest: kNoManifest when there is none, "" when it cannot be read.
std::string manifestDigestOf(const std::string& storage) {
  const std::string path = storage + AssetsManagerEx::kManifestFileName;
  if (kindAt(path) < 0) return kNoManifest;
  return fileMd5(path);
}

std::string versionOf(const std::string& manifestText, const std::string& storagePath) {
  RefPtr<Manifest> manifest(new Manifest(manifestText, storagePath));
  manifest->release();
  return manifest->isLoaded() ? manifest->getVersion() : std::string();
}

// The new manifest of a journal, parsed here once when it is first asked for.
class ParsedManifest {
 public:
  ParsedManifest(const Journal& journal, const std::string& storage)
      : _journal(journal), _storage(storage) {}
  const Manifest& get() {
    if (!_own) {
      _own = RefPtr<Manifest>(new Manifest(_journal.manifest(), _storage));
      _own->release();
    }
    return *_own.get();
  }

 private:
  const Journal& _journal;
  const std::string& _storage;
  RefPtr<Manifest> _own;
};

// Removes what the finish left once it is complete or abandoned: the download folder, the new
// manifest's copy, the journal and this writable folder's pointer. Nothing here needs a flush: a
// journal or a pointer that a power cut brings back is found complete (or stale) and removed.
void removeFinish(const std::string& storage) {
  removeWithoutFollowing(storage + AssetsManagerEx::kUpdateFolder);
  removeWithoutFollowing(storage + kNextManifestFileName);
  removeWithoutFollowing(finishJournalPath(storage));
  if (kindAt(finishPointerPath(storage)) >= 0) removeWithoutFollowing(finishPointerPath(storage));
}

// Abandons a journal that cannot be trusted over this storage, with its line.
void dropJournal(const std::string& storage, const std::string& why) {
  log("AssetsManagerEx: the interrupted update of %s is abandoned: %s", storage.c_str(),
      why.c_str());
  removeFinish(storage);
}

// Puts the new manifest in place: the copy written beside it before the moves, renamed (no new
// disk space), or the journal's text when that copy is gone.
bool placeManifest(const std::string& storage, const Journal& journal, std::string* error) {
  const std::string manifestPath = storage + AssetsManagerEx::kManifestFileName;
  const std::string next = storage + kNextManifestFileName;
  std::string reason;
  // The copy this finish wrote is known by its identity; one of an earlier run by its digest.
  const bool copyWhole =
      journal.nextIdentity.known()
          ? FileIdentity::at(next) == journal.nextIdentity && kindAt(next) == S_IFREG
          : kindAt(next) == S_IFREG && sameDigest(fileMd5(next), journal.digest);
  if (copyWhole) {
    if (::rename(next.c_str(), manifestPath.c_str()) != 0) {
      setError(error, "cannot move " + next + " into place: " + std::strerror(errno));
      return false;
    }
    flushFolderToDisk(withoutSlash(storage));
    return true;
  }
  if (!replaceFileWhole(manifestPath, journal.manifest().data(), journal.manifest().size(),
                        &reason)) {
    setError(error, "cannot write " + manifestPath + ": " + reason);
    return false;
  }
  return true;
}

// The archives of the new manifest (`record.manifest`): this update's extractions, and for each
// other archive what the storage's record of the manifest it replaces says, when that record is
// of the same archive (its digest). An archive found in neither counts as unknown.
ArchiveRecord archivesOfFinish(const std::string& storage, const std::string& replaces,
                               const Journal& journal) {
  ArchiveRecord archives = journal.record.archives;
  if (journal.record.archiveCount == 0) return archives;
  ParsedManifest next(journal, storage);
  if (next.get().archiveCount() == 0) return archives;
  ArchiveRecord earlier;
  bool earlierRead = false;
  for (const Manifest::Asset& asset : next.get().getAssets()) {
    const std::string key(asset.path);
    if (!asset.compressed || archives.count(key)) continue;
    if (!earlierRead && replaces != kNoManifest) earlier = readArchivesRecord(storage, replaces);
    earlierRead = true;
    auto known = earlier.find(key);
    if (known != earlier.end() && sameDigest(known->second.md5, asset.md5))
      archives.emplace(key, known->second);
  }
  return archives;
}

bool isBelowAny(const std::string& path, const std::set<std::string>& folders) {
  for (const std::string& folder : folders)
    if (path.compare(0, folder.size(), folder) == 0) return true;
  return false;
}

// The assets of the new manifest whose files stand only through a link on a move's way (a folder
// a player moved elsewhere): removing the link loses them. A plain asset below a link; an archive
// that put a file below one, or whose files are not known. Looked at before any move; the assets
// the journal moves are judged by their moves.
std::set<std::string> assetsBehindLinks(const StorageTree& tree, const Journal& journal) {
  std::set<std::string> folders;
  for (const FinishMove& move : journal.record.moves) {
    const size_t slash = move.file.rfind('/');
    if (slash != std::string::npos) folders.insert(move.file.substr(0, slash));
  }
  std::set<std::string> links;
  for (const std::string& folder : folders) {
    const std::string link = tree.linkOnTheWay(folder);
    if (!link.empty()) links.insert(link + "/");
  }
  std::set<std::string> lost;
  if (links.empty()) return lost;
  std::set<std::string> moving;
  for (const FinishMove& move : journal.record.moves) moving.insert(move.asset);
  ParsedManifest next(journal, tree.path());
  for (const Manifest::Asset& asset : next.get().getAssets()) {
    const std::string key(asset.path);
    if (moving.count(key)) continue;
    if (!asset.compressed) {
      if (isBelowAny(key, links)) lost.insert(key);
      continue;
    }
    auto known = journal.record.archives.find(key);
    if (known == journal.record.archives.end()) {
      lost.insert(key);
      continue;
    }
    for (const ExtractedFile& file : known->second.files) {
      if (isBelowAny(file.path, links)) {
        lost.insert(key);
        break;
      }
    }
  }
  return lost;
}

// One line for many names: how many there are, and the first few.
void logNames(const std::string& storage, const std::string& what,
              const std::vector<std::string>& names) {
  if (names.empty()) return;
  constexpr size_t kShown = 5;
  std::string shown;
  for (size_t i = 0; i < names.size() && i < kShown; ++i) shown += (i == 0 ? "" : ", ") + names[i];
  if (names.size() > kShown) shown += ", ...";
  log("AssetsManagerEx: %s: %zu %s: %s", storage.c_str(), names.size(), what.c_str(),
      shown.c_str());
}

// The moves and the manifest of a journal that matches its storage, each path walked without
// following a link. An asset whose file the moves cannot put in place as the journal says is
// named in kRefetchFileName before the manifest.
bool completeJournal(const std::string& storage, const Journal& journal, bool verifySources,
                     std::string* error) {
  // One batch: each folder is walked once for all the files that move out of or into it.
  StorageTree tree(storage);
  tree.keepFolders();
  if (!tree.valid()) {
    setError(error, tree.error());
    return false;
  }
  // What an earlier completion of this journal found off (its moves are judged again below), and
  // what the links on the moves' way hold: named before the first link is removed.
  std::set<std::string> moving;
  for (const FinishMove& move : journal.record.moves) moving.insert(move.asset);
  std::set<std::string> off;
  for (const std::string& asset : readRefetch(storage, journal.digest))
    if (!moving.count(asset)) off.insert(asset);
  const std::set<std::string> lost = assetsBehindLinks(tree, journal);
  if (!lost.empty()) {
    logNames(storage,
             "asset(s) with files behind a link in the storage path, which is removed; they are "
             "fetched again",
             std::vector<std::string>(lost.begin(), lost.end()));
    off.insert(lost.begin(), lost.end());
    if (!writeRefetch(storage, journal.digest, off, error)) return false;
  }
  // A later start checks each file's digest; the finish that verified them a moment ago only
  // looks whether each is still the file it verified.
  auto changedSinceVerified = [&](const FinishMove& move, const std::string& from,
                                  const FileIdentity& now) {
    if (verifySources) return !move.md5.empty() && !sameDigest(tree.digestOf(from), move.md5);
    return move.identity.known() && now != move.identity;
  };
  const std::string update = AssetsManagerEx::kUpdateFolder;
  bool moved = false;
  std::vector<std::string> strangers;
  std::vector<std::string> changed;
  std::vector<std::string> notInPlace;
  for (const FinishMove& move : journal.record.moves) {
    const std::string from = update + move.file;
    int kind = -1;
    const FileIdentity now = tree.identityOf(from, &kind);
    if (kind >= 0 && kind != S_IFREG) {
      // Put there since it was verified: never moved into the storage, where a game would read
      // through it.
      strangers.push_back(from);
      tree.remove(from);
      kind = -1;
    } else if (kind == S_IFREG && changedSinceVerified(move, from, now)) {
      // A tool, a scanner or the game's own callback wrote it, emptied it or put another file
      // there: its bytes are not the ones checked.
      changed.push_back(from);
      tree.remove(from);
      kind = -1;
    }
    if (kind < 0) {
      // Moved before a kill, or lost: its place says which.
      if (move.md5.empty() || !sameDigest(tree.digestOf(move.file), move.md5)) {
        notInPlace.push_back(move.file);
        off.insert(move.asset);
      }
      continue;
    }
    std::string reason;
    if (!tree.move(from, move.file, &reason)) {
      setError(error, reason);
      return false;
    }
    moved = true;
    reached(FinishStep::kMoved, move.file);
  }
  logNames(storage, "file(s) to move are not files of the update; they are removed", strangers);
  logNames(storage, "file(s) to move changed since they were verified; they are removed", changed);
  logNames(storage, "file(s) of the interrupted update are not in place; they are fetched again",
           notInPlace);
  // The moves reach the disk before the manifest that names them: one flush for all.
  if (moved && !tree.flushFileSystem(error)) return false;
  if (!writeRefetch(storage, journal.digest, off, error) ||
      !writeArchivesRecord(storage, journal.digest, journal.record.archives, error) ||
      !placeManifest(storage, journal, error))
    return false;
  reached(FinishStep::kManifestWritten, storage + AssetsManagerEx::kManifestFileName);
  return true;
}

// Why a journal cannot be completed over `storage`, whose manifest has the digest `current` (""
// when it can), and whether it is complete already (the storage holds its manifest).
std::string journalMismatch(const std::string& storage, const std::string& current,
                            const Journal& journal, bool* complete) {
  *complete = sameDigest(current, journal.digest) && !sameDigest(current, journal.replaces);
  if (*complete) return std::string();
  if (!sameDigest(current, journal.replaces))
    return "the storage's manifest is no longer the one it replaces";
  RefPtr<Manifest> next(new Manifest(journal.manifest(), storage));
  next->release();
  if (!next->isLoaded()) return "its manifest cannot be used";
  if (current != kNoManifest) {
    RefPtr<Manifest> now(new Manifest(storage + AssetsManagerEx::kManifestFileName));
    now->release();
    if (now->isLoaded() &&
        AssetsManagerEx::compareVersionsByDefault(next->getVersion(), now->getVersion()) < 0)
      return "its version " + next->getVersion() + " is older than the storage's " +
             now->getVersion();
  }
  // A download folder replaced by a link (or anything else) holds none of its files: the walk
  // removes it, and the completion looks for each file in its place.
  return std::string();
}

// Writes the new manifest beside its place, the pointer and the journal (see runFinish); the
// journal as written goes to *journal.
bool writeJournal(const std::string& storage, FinishRecord&& taken, Journal* journal,
                  std::string* error) {
  journal->record = std::move(taken);
  const FinishRecord& record = journal->record;
  journal->digest = record.digest.empty() ? textMd5(journal->manifest()) : record.digest;
  const std::string manifestPath = storage + AssetsManagerEx::kManifestFileName;
  // What the caller read of the manifest it replaces stands while that file was not changed since.
  journal->replaces = !record.replaces.empty() &&
                              FileIdentity::at(manifestPath) == record.replacesIdentity &&
                              (record.replacesIdentity.known() || kindAt(manifestPath) < 0)
                          ? record.replaces
                          : manifestDigestOf(storage);
  if (journal->replaces.empty() || journal->digest.empty()) {
    setError(error, "cannot read " + manifestPath);
    return false;
  }
  journal->record.archives = archivesOfFinish(storage, journal->replaces, *journal);
  // A journal that a start would refuse is never written: counted first (nothing is held) when a
  // bound of its size passes the limit. Valid JSON text takes at most twice its bytes as a string
  // (a quote, a backslash, a tab or a line break); a decoded name at most six (\u0001).
  size_t bound = 2 * journal->manifest().size() + 256;
  for (const FinishMove& move : journal->record.moves)
    bound += 6 * (move.file.size() + move.md5.size() + move.asset.size()) + 64;
  for (const auto& [archive, placed] : journal->record.archives) {
    bound += 6 * (archive.size() + placed.md5.size()) + 64;
    for (const ExtractedFile& file : placed.files)
      bound += 6 * (file.path.size() + file.md5.size()) + 64;
  }
  JournalStream counted;
  if (bound > kMaxJournalBytes) writeJournalText(*journal, &counted);
  const std::string path = finishJournalPath(storage);
  if (counted.bytes() > kMaxJournalBytes) {
    setError(error, "cannot write " + path + ": it would take " + std::to_string(counted.bytes()) +
                        " bytes, more than kMaxJournalBytes (" + std::to_string(kMaxJournalBytes) +
                        ")");
    return false;
  }
  // Everything that needs disk space is written before the first move. The manifest's copy and
  // the pointer reach the disk with what the update verified (written without a flush per file),
  // all at once, before the journal that names them.
  const std::string next = storage + kNextManifestFileName;
  std::string reason;
  if (!clearOwnName(next, &reason) || !clearOwnName(path, &reason) ||
      !replaceFileWhole(next, journal->manifest().data(), journal->manifest().size(), &reason,
                        FileReplacement::Durability::kByCaller)) {
    setError(error, "cannot write " + next + ": " + reason);
    return false;
  }
  journal->nextIdentity = FileIdentity::at(next);
  writePointer(storage);
  if (!StorageTree(storage).flushFileSystem(error)) return false;
  reached(FinishStep::kPointed, finishPointerPath(storage));
  FileReplacement journalFile = FileReplacement::begin(path, &reason);
  JournalStream written(&journalFile);
  if (journalFile.valid()) writeJournalText(*journal, &written);
  if (!journalFile.valid() || !written.failure().empty() || !journalFile.commit(&reason)) {
    setError(error, "cannot write " + path + ": " +
                        (written.failure().empty() ? reason : written.failure()));
    journalFile.discard();
    removeWithoutFollowing(next);
    return false;
  }
  reached(FinishStep::kRecorded, path);
  return true;
}

}  // namespace

std::string canonicalStoragePath(const std::string& storagePath) {
  std::error_code error;
  const fs::path canonical = fs::weakly_canonical(storagePath, error);
  return asFolder(error ? storagePath : canonical.string());
}

namespace {

// The lock files this process holds, by key. An flock excludes every other open description of
// its file, in this process too, so each key is held once at most.
std::mutex heldKeysMutex;
std::set<StorageLock::Key>& heldKeys() {
  static std::set<StorageLock::Key> keys;
  return keys;
}

}  // namespace

StorageLock::StorageLock(StorageLock&& other) noexcept
    : _file(std::move(other._file)), _key(std::exchange(other._key, Key{0, 0})) {}

StorageLock& StorageLock::operator=(StorageLock&& other) noexcept {
  if (this != &other) {
    release();
    _file = std::move(other._file);
    _key = std::exchange(other._key, Key{0, 0});
  }
  return *this;
}

void StorageLock::release() {
  if (!_file.valid()) return;
  {
    std::lock_guard<std::mutex> guard(heldKeysMutex);
    heldKeys().erase(_key);
  }
  _file.reset();
  _key = Key{0, 0};
}

bool StorageLock::keyOf(const std::string& storagePath, Key* key) {
  struct stat info {};
  if (::lstat((asFolder(storagePath) + kLockFileName).c_str(), &info) != 0 ||
      !S_ISREG(info.st_mode))
    return false;
  *key = Key{info.st_dev, info.st_ino};
  return true;
}

bool StorageLock::heldHere(const std::string& storagePath) {
  Key key;
  if (!keyOf(storagePath, &key)) return false;
  std::lock_guard<std::mutex> guard(heldKeysMutex);
  return heldKeys().count(key) > 0;
}

StorageLock StorageLock::tryTake(const std::string& storagePath, std::string* error,
                                 bool* heldElsewhere) {
  StorageLock lock;
  if (heldElsewhere != nullptr) *heldElsewhere = false;
  const std::string path = asFolder(storagePath) + kLockFileName;
  std::string reason;
  // Another instance may replace what stood at the name while this one opens it: a lock on a file
  // that is no longer at the name holds nothing, so the name is looked at again once locked.
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (!clearOwnName(path, &reason)) break;
    FileDescriptor file = openOwnFileToUpdate(path, &reason);
    if (!file.valid()) {
      setError(error, "cannot open " + path + ": " + reason);
      return lock;
    }
    while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      const bool busy = errno == EWOULDBLOCK;
      if (heldElsewhere != nullptr) *heldElsewhere = busy;
      setError(error,
               busy ? "the storage path " + storagePath + " is being updated by another manager"
                    : "cannot lock " + path + ": " + std::strerror(errno));
      return lock;
    }
    struct stat locked {};
    struct stat named {};
    if (::fstat(file.get(), &locked) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
      lock._file = std::move(file);
      lock._key = Key{locked.st_dev, locked.st_ino};
      std::lock_guard<std::mutex> guard(heldKeysMutex);
      heldKeys().insert(lock._key);
      return lock;
    }
    reason = "its file keeps being replaced";
  }
  setError(error, "cannot lock " + path + ": " + reason);
  return lock;
}

StorageLock StorageLock::take(const std::string& storagePath, int waitMilliseconds,
                              std::string* error, bool* heldElsewhere) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
  for (;;) {
    bool busy = false;
    StorageLock lock = tryTake(storagePath, error, &busy);
    if (heldElsewhere != nullptr) *heldElsewhere = busy;
    if (lock.held() || !busy || std::chrono::steady_clock::now() >= until || heldHere(storagePath))
      return lock;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool ownDownloadFolder(const std::string& storagePath, std::string* error) {
  return clearOwnFolder(asFolder(storagePath) + AssetsManagerEx::kUpdateFolder, error);
}

void clearDownloadFolder(const std::string& storagePath, bool keepFiles) {
  const std::string update = asFolder(storagePath) + AssetsManagerEx::kUpdateFolder;
  if (kindAt(update) != S_IFDIR) return;
  std::vector<std::string> strangers;
  std::error_code error;
  // The iterator never enters a linked folder.
  for (auto it = fs::recursive_directory_iterator(update, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::file_type type = it->symlink_status(error).type();
    if (!keepFiles || (type != fs::file_type::regular && type != fs::file_type::directory))
      strangers.push_back(it->path().string());
    if (!keepFiles) it.disable_recursion_pending();
  }
  if (!keepFiles && !strangers.empty())
    log("AssetsManagerEx: what earlier updates left in %s is removed", update.c_str());
  for (const std::string& path : strangers) removeWithoutFollowing(path);
}

bool clearDownloadPath(const StorageTree& tree, const std::string& relative, std::string* error) {
  const std::string path = AssetsManagerEx::kUpdateFolder + relative;
  const size_t slash = path.rfind('/');
  if (!tree.makeFolder(path.substr(0, slash), error)) return false;
  const int kind = tree.kindAt(path);
  if (kind >= 0 && kind != S_IFREG && !tree.remove(path)) {
    setError(error, "cannot remove what stands at " + tree.path() + path);
    return false;
  }
  return true;
}

std::string finishJournalPath(const std::string& storagePath) {
  return asFolder(storagePath) + kJournalFileName;
}

std::string finishPointerPath(const std::string& storagePath) {
  // FNV-1a of the canonical path: one short, fixed name per storage.
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : canonicalStoragePath(storagePath)) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.json", static_cast<unsigned long long>(hash));
  return FileUtils::getInstance()->getWritablePath() + kPointerFolder + name;
}

bool runFinish(const std::string& storagePath, FinishRecord record, std::string* error) {
  const std::string storage = asFolder(storagePath);
  Journal journal;
  if (!writeJournal(storage, std::move(record), &journal, error) ||
      !completeJournal(storage, journal, false, error))
    return false;
  removeFinish(storage);
  reached(FinishStep::kDone, finishJournalPath(storage));
  return true;
}

bool completePendingFinish(const std::string& storagePath, std::string* completedVersion,
                           std::string* error, bool verifySources) {
  completedVersion->clear();
  const std::string storage = asFolder(storagePath);
  const std::string path = finishJournalPath(storage);
  const int kind = kindAt(path);
  if (kind < 0) return true;
  std::string reason;
  if (kind != S_IFREG) {
    std::string ignored;
    clearOwnName(path, &ignored);
    return true;
  }
  Journal journal;
  std::string text;
  if (!readWholeFile(path, &text, &reason, kMaxJournalBytes) ||
      !parseJournal(text, &journal, &reason)) {
    dropJournal(storage, path + " cannot be used: " + reason);
    return true;
  }
  const std::string current = manifestDigestOf(storage);
  if (current.empty()) {
    setError(error, "cannot read " + storage + AssetsManagerEx::kManifestFileName);
    return false;
  }
  bool complete = false;
  const std::string mismatch = journalMismatch(storage, current, journal, &complete);
  if (!mismatch.empty()) {
    dropJournal(storage, mismatch);
    return true;
  }
  if (!complete && !completeJournal(storage, journal, verifySources, error)) return false;
  removeFinish(storage);
  reached(FinishStep::kDone, path);
  *completedVersion = versionOf(journal.manifest(), storage);
  return true;
}

bool isUpdateOwnPath(const std::string& relative) {
  std::string first = relative.substr(0, relative.find('/'));
  for (char& c : first) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto is = [&first](const std::string& name) { return first == name; };
  auto startsWith = [&first](const std::string& prefix) {
    return first.compare(0, prefix.size(), prefix) == 0;
  };
  return is(".update") || startsWith(".update.") || is(AssetsManagerEx::kManifestFileName) ||
         startsWith(std::string(AssetsManagerEx::kManifestFileName) + ".") ||
         is(withoutSlash(kPointerFolder));
}

void completeUnfinishedUpdates() {
  const std::string folder = FileUtils::getInstance()->getWritablePath() + kPointerFolder;
  std::string reason;
  if (kindAt(folder) < 0 || !clearOwnFolder(folder, &reason) || kindAt(folder) < 0) return;
  std::error_code error;
  std::vector<std::string> pointers;
  for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
       it.increment(error))
    pointers.push_back(it->path().string());
  // One wait for all storages: a holder that does not let go costs the start this much at most.
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMilliseconds);
  for (const std::string& path : pointers) {
    std::string text;
    const std::string storage =
        kindAt(path) == S_IFREG && readWholeFile(path, &text, &reason, kMaxPointerBytes)
            ? storageOfPointer(text)
            : std::string();
    if (storage.empty()) {
      log("AssetsManagerEx: %s does not name a storage path; it is removed", path.c_str());
      removeAndFlush(path);
      continue;
    }
    if (!fs::is_directory(storage, error)) {
      log("AssetsManagerEx: the storage path %s of an interrupted update is gone", storage.c_str());
      removeAndFlush(path);
      continue;
    }
    // Another instance may be finishing this very update (a finish takes moments; it names the
    // storage here before it writes its journal): whether the pointer is stale is judged under
    // the lock. Nothing else is waited for.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    bool busy = false;
    StorageLock lock = StorageLock::take(
        storage, static_cast<int>(std::max<long long>(0, left.count())), &reason, &busy);
    if (!lock.held()) {
      // This process's own finish (the host restarted its script while it ran) completes it and
      // lets the lock go through this thread: nothing here waits for it, nor names it.
      if (busy && StorageLock::heldHere(storage)) continue;
      if (busy || kindAt(finishJournalPath(storage)) >= 0) {
        log("AssetsManagerEx: the interrupted update of %s is left for later: %s", storage.c_str(),
            reason.c_str());
      } else {
        // No finish can be under way where no lock can be taken (a read-only disk).
        removeAndFlush(path);
      }
      continue;
    }
    std::string version;
    if (!completePendingFinish(storage, &version, &reason)) {
      log("AssetsManagerEx: the interrupted update of %s cannot be finished now: %s",
          storage.c_str(), reason.c_str());
      continue;
    }
    if (!version.empty())
      log("AssetsManagerEx: the interrupted update of %s to version %s is finished",
          storage.c_str(), version.c_str());
    // Completed now, or through another path or by another instance.
    if (kindAt(path) >= 0) removeAndFlush(path);
  }
}

void setFinishStepHook(FinishStepHook hook) { stepHook.store(hook, std::memory_order_release); }

}  // namespace extension
}  // namespace gale
