#include "engine/extensions/UpdateFinish.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>

#include "engine/base/JsonReader.h"
#include "engine/base/Log.h"
#include "engine/base/RefPtr.h"
#include "engine/extensions/AssetFiles.h"
#include "engine/extensions/AssetsManagerEx.h"
#include "engine/extensions/Manifest.h"
#include "engine/platform/FileReplacement.h"
#include "engine/platform/FileUtils.h"

namespace gale {
namespace extension {

namespace fs = std::filesystem;

namespace {

// A journal is a list of relative paths and one manifest; a pointer is one path.
constexpr size_t kMaxJournalBytes = 64u << 20;
constexpr size_t kMaxPointerBytes = 64u << 10;
// The digest a journal gives for a storage that had no manifest.
constexpr const char* kNoManifest = "none";

std::atomic<FinishStepHook> stepHook{nullptr};

void reached(FinishStep step, const std::string& path) {
  if (FinishStepHook hook = stepHook.load(std::memory_order_acquire)) hook(step, path);
}

void setError(std::string* error, std::string reason) {
  if (error != nullptr) *error = std::move(reason);
}

std::string asFolder(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

std::string withoutSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// What stands at `path`, not following a link: -1 when nothing does.
int kindAt(const std::string& path) {
  struct stat info {};
  if (::lstat(withoutSlash(path).c_str(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & S_IFMT);
}

// A name of the update's own that must hold a `kind` (S_IFREG or S_IFDIR) or nothing: anything
// else there is removed with a line, never followed. False when it cannot be removed.
bool clearOwn(const std::string& path, int kind, std::string* error) {
  const int standing = kindAt(path);
  if (standing < 0 || standing == kind) return true;
  log("AssetsManagerEx: %s is not a %s of the update; it is removed", path.c_str(),
      kind == S_IFDIR ? "folder" : "file");
  if (removeWithoutFollowing(path)) return true;
  setError(error, "cannot remove what stands at " + path);
  return false;
}

bool clearOwnName(const std::string& path, std::string* error) {
  return clearOwn(path, S_IFREG, error);
}

bool clearOwnFolder(const std::string& path, std::string* error) {
  return clearOwn(path, S_IFDIR, error);
}

void removeAndFlush(const std::string& path) {
  if (!removeWithoutFollowing(path)) return;
  const std::string name = withoutSlash(path);
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) flushFolderToDisk(name.substr(0, slash));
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

// A journal as read back: what the finish does, and the storage states it may be completed from.
struct Journal {
  FinishRecord record;
  std::string replaces;  // digest of the manifest it replaces, or kNoManifest
  std::string digest;    // digest of record.manifest
};

std::string journalText(const Journal& journal) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  auto string = [&writer](const std::string& text) {
    writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
  };
  writer.StartObject();
  writer.Key("replaces");
  string(journal.replaces);
  writer.Key("digest");
  string(journal.digest);
  writer.Key("moves");
  writer.StartArray();
  for (const std::string& move : journal.record.moves) string(move);
  writer.EndArray();
  writer.Key("manifest");
  string(journal.record.manifest);
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

bool readString(const rapidjson::Document& doc, const char* name, std::string* out) {
  auto it = doc.FindMember(name);
  if (it == doc.MemberEnd() || !it->value.IsString()) return false;
  out->assign(it->value.GetString(), it->value.GetStringLength());
  return true;
}

bool parseJournal(const std::string& text, Journal* journal, std::string* error) {
  rapidjson::Document doc;
  std::string reason;
  if (!parseJson(text, doc, &reason)) {
    setError(error, "it is not JSON (" + reason + ")");
    return false;
  }
  auto moves = doc.IsObject() ? doc.FindMember("moves") : doc.MemberEnd();
  if (!doc.IsObject() || moves == doc.MemberEnd() || !moves->value.IsArray() ||
      !readString(doc, "replaces", &journal->replaces) ||
      !readString(doc, "digest", &journal->digest) ||
      !readString(doc, "manifest", &journal->record.manifest)) {
    setError(error, "it is not a journal of an update's finish");
    return false;
  }
  for (const auto& move : moves->value.GetArray()) {
    // A journal names files inside its storage only, whoever wrote it.
    std::string path =
        move.IsString() ? std::string(move.GetString(), move.GetStringLength()) : std::string();
    if (!Manifest::isSafeRelativePath(path)) {
      setError(error, "it names a file outside its storage");
      return false;
    }
    journal->record.moves.push_back(std::move(path));
  }
  if (!sameDigest(journal->digest, textMd5(journal->record.manifest))) {
    setError(error, "its manifest does not match its digest");
    return false;
  }
  return true;
}

// The storage as the pointer names it: relative to the writable folder when it lies inside it,
// so that a writable folder that is moved or renamed still finds its storage.
std::string pointerText(const std::string& storage) {
  const std::string canonical = canonicalStoragePath(storage);
  const std::string writable = canonicalStoragePath(FileUtils::getInstance()->getWritablePath());
  std::string named = canonical;
  if (canonical.size() > writable.size() && canonical.compare(0, writable.size(), writable) == 0)
    named = canonical.substr(writable.size());
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("storage");
  writer.String(named.c_str(), static_cast<rapidjson::SizeType>(named.size()));
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

// The storage a pointer names, or "" when it is not a pointer.
std::string storageOfPointer(const std::string& text) {
  rapidjson::Document doc;
  std::string named;
  if (!parseJson(text, doc) || !doc.IsObject() || !readString(doc, "storage", &named))
    return std::string();
  if (!named.empty() && named.front() == '/')
    return named.find('\0') == std::string::npos ? asFolder(named) : std::string();
  if (!Manifest::isSafeRelativePath(named, true)) return std::string();
  return asFolder(FileUtils::getInstance()->getWritablePath() + named);
}

// Writes the pointer; a finish goes on without it (the storage's next manager completes it).
void writePointer(const std::string& storage) {
  const std::string path = finishPointerPath(storage);
  const std::string folder = withoutSlash(fs::path(path).parent_path().string());
  std::string reason;
  std::error_code fsError;
  if (clearOwnFolder(folder, &reason) && (fs::create_directories(folder, fsError), !fsError) &&
      clearOwnName(path, &reason)) {
    const std::string text = pointerText(storage);
    if (replaceFileWhole(path, text.data(), text.size(), &reason)) return;
  } else if (fsError) {
    reason = fsError.message();
  }
  log("AssetsManagerEx: cannot name %s in %s (%s); its next manager finishes an interrupted update",
      storage.c_str(), folder.c_str(), reason.c_str());
}

// Removes what the finish left once it is complete or abandoned: the download folder, the new
// manifest's copy, the journal and this writable folder's pointer.
void removeFinish(const std::string& storage) {
  removeWithoutFollowing(storage + AssetsManagerEx::kUpdateFolder);
  removeWithoutFollowing(storage + kNextManifestFileName);
  removeAndFlush(finishJournalPath(storage));
  if (kindAt(finishPointerPath(storage)) >= 0) removeAndFlush(finishPointerPath(storage));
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
  if (kindAt(next) == S_IFREG && sameDigest(fileMd5(next), journal.digest)) {
    if (::rename(next.c_str(), manifestPath.c_str()) != 0) {
      setError(error, "cannot move " + next + " into place: " + std::strerror(errno));
      return false;
    }
    flushFolderToDisk(withoutSlash(storage));
    return true;
  }
  if (!replaceFileWhole(manifestPath, journal.record.manifest.data(),
                        journal.record.manifest.size(), &reason)) {
    setError(error, "cannot write " + manifestPath + ": " + reason);
    return false;
  }
  return true;
}

// The moves and the manifest of a journal that matches its storage.
bool completeJournal(const std::string& storage, const Journal& journal, std::string* error) {
  const std::string update = storage + AssetsManagerEx::kUpdateFolder;
  std::set<std::string> folders;
  for (const std::string& move : journal.record.moves) {
    const std::string from = update + move;
    const std::string to = storage + move;
    if (!isInsideFolder(storage, to)) {
      setError(error, "cannot place " + move + " inside the storage path");
      return false;
    }
    const int kind = kindAt(from);
    if (kind >= 0 && kind != S_IFREG) {
      // Put there since it was verified: never moved into the storage, where a game would read
      // through it.
      std::string ignored;
      clearOwnName(from, &ignored);
      continue;
    }
    if (kind < 0) {
      // Moved before a kill, or never there: the finish goes on either way.
      if (kindAt(to) < 0)
        log("AssetsManagerEx: %s of the update is missing; the storage path has no such file",
            move.c_str());
      continue;
    }
    std::error_code fsError;
    const std::string folder = fs::path(to).parent_path().string();
    fs::create_directories(folder, fsError);
    if (fsError || ::rename(from.c_str(), to.c_str()) != 0) {
      setError(error, "cannot move " + from + " into place: " +
                          (fsError ? fsError.message() : std::string(std::strerror(errno))));
      return false;
    }
    folders.insert(folder);
    reached(FinishStep::kMoved, move);
  }
  // The moves reach the disk before the manifest that names them.
  for (const std::string& folder : folders) flushFolderToDisk(folder);
  if (!placeManifest(storage, journal, error)) return false;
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
  RefPtr<Manifest> next(new Manifest(journal.record.manifest, storage));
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
  // A download folder that is no longer the update's own cannot hold its files.
  const int kind = kindAt(storage + AssetsManagerEx::kUpdateFolder);
  if (kind >= 0 && kind != S_IFDIR) return "its download folder was replaced";
  return std::string();
}

}  // namespace

std::string canonicalStoragePath(const std::string& storagePath) {
  std::error_code error;
  const fs::path canonical = fs::weakly_canonical(storagePath, error);
  return asFolder(error ? storagePath : canonical.string());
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
      return lock;
    }
    reason = "its file keeps being replaced";
  }
  setError(error, "cannot lock " + path + ": " + reason);
  return lock;
}

StorageLock StorageLock::take(const std::string& storagePath, int waitMilliseconds,
                              std::string* error) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
  for (;;) {
    bool busy = false;
    StorageLock lock = tryTake(storagePath, error, &busy);
    if (lock.held() || !busy || std::chrono::steady_clock::now() >= until) return lock;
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

void clearDownloadPath(const std::string& storagePath, const std::string& relative) {
  std::string path = asFolder(storagePath) + AssetsManagerEx::kUpdateFolder;
  size_t start = 0;
  for (size_t slash = relative.find('/'); slash != std::string::npos;
       start = slash + 1, slash = relative.find('/', start)) {
    path += relative.substr(start, slash + 1 - start);
    const int kind = kindAt(path);
    if (kind < 0) return;
    if (kind != S_IFDIR) removeWithoutFollowing(path);
  }
  path += relative.substr(start);
  const int kind = kindAt(path);
  if (kind >= 0 && kind != S_IFREG) removeWithoutFollowing(path);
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

bool beginFinish(const std::string& storagePath, const FinishRecord& record, std::string* error) {
  const std::string storage = asFolder(storagePath);
  Journal journal;
  journal.record = record;
  journal.replaces = manifestDigestOf(storage);
  journal.digest = textMd5(record.manifest);
  if (journal.replaces.empty() || journal.digest.empty()) {
    setError(error, "cannot read " + storage + AssetsManagerEx::kManifestFileName);
    return false;
  }
  // Everything that needs disk space is written before the first move.
  const std::string next = storage + kNextManifestFileName;
  const std::string path = finishJournalPath(storage);
  std::string reason;
  if (!clearOwnName(next, &reason) || !clearOwnName(path, &reason) ||
      !replaceFileWhole(next, record.manifest.data(), record.manifest.size(), &reason)) {
    setError(error, "cannot write " + next + ": " + reason);
    return false;
  }
  writePointer(storage);
  const std::string text = journalText(journal);
  if (!replaceFileWhole(path, text.data(), text.size(), &reason)) {
    setError(error, "cannot write " + path + ": " + reason);
    removeWithoutFollowing(next);
    return false;
  }
  reached(FinishStep::kRecorded, path);
  return true;
}

bool completePendingFinish(const std::string& storagePath, std::string* completedVersion,
                           std::string* error) {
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
  if (!complete && !completeJournal(storage, journal, error)) return false;
  removeFinish(storage);
  reached(FinishStep::kDone, path);
  *completedVersion = versionOf(journal.record.manifest, storage);
  return true;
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
    if (kindAt(finishJournalPath(storage)) < 0) {
      // Completed through another path or by another instance.
      removeAndFlush(path);
      continue;
    }
    // Another instance may be finishing this very update: a finish takes moments. Nothing else
    // is waited for.
    StorageLock lock = StorageLock::take(storage, 5000, &reason);
    if (!lock.held()) {
      log("AssetsManagerEx: the interrupted update of %s is left for later: %s", storage.c_str(),
          reason.c_str());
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
    if (kindAt(path) >= 0) removeAndFlush(path);
  }
}

void setFinishStepHook(FinishStepHook hook) { stepHook.store(hook, std::memory_order_release); }

}  // namespace extension
}  // namespace gale
