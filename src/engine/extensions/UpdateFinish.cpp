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

#include "engine/base/Log.h"
#include "engine/extensions/AssetFiles.h"
#include "engine/extensions/AssetsManagerEx.h"
#include "engine/extensions/Manifest.h"
#include "engine/platform/FileReplacement.h"
#include "engine/platform/FileUtils.h"

namespace gale {
namespace extension {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockFileName = ".update.lock";
// A record is a list of relative paths and one manifest: far below this.
constexpr size_t kMaxRecordBytes = 64u << 20;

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

std::string recordText(const FinishRecord& record) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  auto string = [&writer](const std::string& text) {
    writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
  };
  writer.StartObject();
  writer.Key("storagePath");
  string(record.storagePath);
  writer.Key("moves");
  writer.StartArray();
  for (const std::string& move : record.moves) string(move);
  writer.EndArray();
  writer.Key("manifest");
  string(record.manifest);
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

bool parseRecord(const std::string& text, FinishRecord* record) {
  rapidjson::Document doc;
  doc.Parse(text.c_str(), text.size());
  if (doc.HasParseError() || !doc.IsObject()) return false;
  auto storage = doc.FindMember("storagePath");
  auto moves = doc.FindMember("moves");
  auto manifest = doc.FindMember("manifest");
  if (storage == doc.MemberEnd() || !storage->value.IsString() || moves == doc.MemberEnd() ||
      !moves->value.IsArray() || manifest == doc.MemberEnd() || !manifest->value.IsString())
    return false;
  record->storagePath = std::string(storage->value.GetString(), storage->value.GetStringLength());
  if (record->storagePath.empty() || record->storagePath.front() != '/' ||
      record->storagePath.back() != '/')
    return false;
  record->moves.clear();
  for (const auto& move : moves->value.GetArray()) {
    if (!move.IsString()) return false;
    std::string path(move.GetString(), move.GetStringLength());
    // A record names files inside its storage only, whoever wrote it.
    if (!Manifest::isSafeRelativePath(path)) return false;
    record->moves.push_back(std::move(path));
  }
  record->manifest = std::string(manifest->value.GetString(), manifest->value.GetStringLength());
  return true;
}

bool readRecord(const std::string& path, FinishRecord* record, std::string* error) {
  std::string text;
  if (!readWholeFile(path, &text, error, kMaxRecordBytes)) return false;
  if (!parseRecord(text, record)) {
    setError(error, "it is not a record of an update's finish");
    return false;
  }
  return true;
}

void removeRecord(const std::string& path) {
  ::unlink(path.c_str());
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos) flushFolderToDisk(path.substr(0, slash));
}

std::string versionOf(const std::string& manifestText, const std::string& storagePath) {
  Manifest* manifest = new Manifest(manifestText, storagePath);
  std::string version = manifest->isLoaded() ? manifest->getVersion() : std::string();
  manifest->release();
  return version;
}

}  // namespace

std::string canonicalStoragePath(const std::string& storagePath) {
  std::error_code error;
  const fs::path canonical = fs::weakly_canonical(storagePath, error);
  return asFolder(error ? storagePath : canonical.string());
}

StorageLock StorageLock::tryTake(const std::string& storagePath, std::string* error) {
  StorageLock lock;
  const std::string path = asFolder(storagePath) + kLockFileName;
  std::string reason;
  FileDescriptor file = openFileToUpdate(path, &reason);
  if (!file.valid()) {
    setError(error, "cannot open " + path + ": " + reason);
    return lock;
  }
  while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    setError(error, errno == EWOULDBLOCK
                        ? "the storage path " + storagePath + " is being updated by another manager"
                        : "cannot lock " + path + ": " + std::strerror(errno));
    return lock;
  }
  lock._file = std::move(file);
  return lock;
}

StorageLock StorageLock::take(const std::string& storagePath, int waitMilliseconds,
                              std::string* error) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
  for (;;) {
    StorageLock lock = tryTake(storagePath, error);
    if (lock.held() || std::chrono::steady_clock::now() >= until) return lock;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string finishRecordPath(const std::string& storagePath) {
  // FNV-1a of the canonical path: one short, fixed name per storage.
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : canonicalStoragePath(storagePath)) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.json", static_cast<unsigned long long>(hash));
  return FileUtils::getInstance()->getWritablePath() + kRecordFolder + name;
}

bool writeFinishRecord(const FinishRecord& record, std::string* error) {
  const std::string path = finishRecordPath(record.storagePath);
  std::error_code fsError;
  fs::create_directories(fs::path(path).parent_path(), fsError);
  if (fsError) {
    setError(error, "cannot make the folder of " + path + ": " + fsError.message());
    return false;
  }
  const std::string text = recordText(record);
  std::string reason;
  if (!replaceFileWhole(path, text.data(), text.size(), &reason)) {
    setError(error, "cannot write " + path + ": " + reason);
    return false;
  }
  reached(FinishStep::kRecorded, path);
  return true;
}

bool completeFinish(const FinishRecord& record, std::string* error) {
  const std::string& storage = record.storagePath;
  const std::string update = storage + AssetsManagerEx::kUpdateFolder;
  std::set<std::string> folders;
  for (const std::string& move : record.moves) {
    const std::string from = update + move;
    const std::string to = storage + move;
    if (!isInsideFolder(storage, to) || !isInsideFolder(update, from)) {
      setError(error, "cannot place " + move + " inside the storage path");
      return false;
    }
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0) {
      // Moved before a kill, or never there: the finish goes on either way.
      if (::lstat(to.c_str(), &info) != 0)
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
  std::string reason;
  const std::string manifestPath = storage + AssetsManagerEx::kManifestFileName;
  if (!replaceFileWhole(manifestPath, record.manifest.data(), record.manifest.size(), &reason)) {
    setError(error, "cannot write " + manifestPath + ": " + reason);
    return false;
  }
  reached(FinishStep::kManifestWritten, manifestPath);
  std::error_code ignored;
  fs::remove_all(update, ignored);
  const std::string recordPath = finishRecordPath(storage);
  removeRecord(recordPath);
  reached(FinishStep::kDone, recordPath);
  return true;
}

bool completePendingFinish(const std::string& storagePath, std::string* completedVersion,
                           std::string* error) {
  completedVersion->clear();
  const std::string path = finishRecordPath(storagePath);
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return true;
  FinishRecord record;
  std::string reason;
  if (!readRecord(path, &record, &reason)) {
    log("AssetsManagerEx: %s is removed: %s", path.c_str(), reason.c_str());
    removeRecord(path);
    return true;
  }
  if (!completeFinish(record, error)) return false;
  *completedVersion = versionOf(record.manifest, record.storagePath);
  log("AssetsManagerEx: the interrupted update of %s to version %s is finished",
      record.storagePath.c_str(), completedVersion->c_str());
  return true;
}

void completeUnfinishedUpdates() {
  const std::string folder = FileUtils::getInstance()->getWritablePath() + kRecordFolder;
  std::error_code error;
  if (!fs::is_directory(folder, error)) return;
  std::vector<std::string> records;
  for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() == 21 && name.compare(16, 5, ".json") == 0) records.push_back(it->path());
  }
  for (const std::string& path : records) {
    FinishRecord record;
    std::string reason;
    if (!readRecord(path, &record, &reason)) {
      log("AssetsManagerEx: %s is removed: %s", path.c_str(), reason.c_str());
      removeRecord(path);
      continue;
    }
    if (finishRecordPath(record.storagePath) != path) {
      log("AssetsManagerEx: %s names another storage path; it is removed", path.c_str());
      removeRecord(path);
      continue;
    }
    if (!fs::is_directory(record.storagePath, error)) {
      log("AssetsManagerEx: the storage path %s of an interrupted update is gone",
          record.storagePath.c_str());
      removeRecord(path);
      continue;
    }
    // Another instance may be finishing this very update: a finish takes moments.
    StorageLock lock = StorageLock::take(record.storagePath, 5000, &reason);
    if (!lock.held()) {
      log("AssetsManagerEx: the interrupted update of %s is left to its holder: %s",
          record.storagePath.c_str(), reason.c_str());
      continue;
    }
    std::string version;
    if (!completePendingFinish(record.storagePath, &version, &reason))
      log("AssetsManagerEx: the interrupted update of %s cannot be finished: %s",
          record.storagePath.c_str(), reason.c_str());
  }
}

void setFinishStepHook(FinishStepHook hook) { stepHook.store(hook, std::memory_order_release); }

}  // namespace extension
}  // namespace gale
