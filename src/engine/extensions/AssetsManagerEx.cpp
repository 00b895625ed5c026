#include "engine/extensions/AssetsManagerEx.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "engine/base/Director.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/Log.h"
#include "engine/base/MainThread.h"
#include "engine/base/RefPtr.h"
#include "engine/extensions/ArchiveExtractor.h"
#include "engine/extensions/AssetFiles.h"
#include "engine/extensions/AssetsManagerEvents.h"
#include "engine/extensions/BackgroundFinish.h"
#include "engine/extensions/StorageTree.h"
#include "engine/extensions/UpdateDownloads.h"
#include "engine/network/Downloader.h"
#include "engine/platform/FileAccess.h"
#include "engine/platform/FileReplacement.h"
#include "engine/platform/FileUtils.h"

namespace gale {
namespace extension {

namespace fs = std::filesystem;

namespace {

// Identifiers of the two data downloads; absolute paths, so no asset can carry them.
const char* const kVersionTask = "/version";
const char* const kManifestTask = "/manifest";

int nextManagerNumber() {
  static int number = 0;
  return ++number;
}

// Takes over the creation reference of a new engine object.
template <typename T>
RefPtr<T> adopt(T* object) {
  RefPtr<T> held(object);
  object->release();
  return held;
}

std::string asFolder(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

}  // namespace

AssetsManagerEx* AssetsManagerEx::create(const std::string& manifestUrl,
                                         const std::string& storagePath) {
  auto* manager = new AssetsManagerEx(manifestUrl, storagePath);
  manager->autorelease();
  return manager;
}

AssetsManagerEx::AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath,
                                 VersionCompare compare)
    : _eventName("__gale_assets_manager_" + std::to_string(nextManagerNumber())),
      _manifestUrl(manifestUrl),
      _versionCompare(std::move(compare)) {
  setStoragePath(storagePath);
  loadLocalManifest(manifestUrl);
}

AssetsManagerEx::~AssetsManagerEx() {
  // A finish under way ends without it; a new manager of the storage may wait for it.
  if (_finishing) BackgroundFinish::abandon(_finishId);
  // Cancels every transfer and extraction first: no callback reaches this object any more.
  _downloader.reset();
  _extractor.reset();
  _downloadFolders.reset();
  setLocalManifest(nullptr);
  setRemoteManifest(nullptr);
}

void AssetsManagerEx::setStoragePath(const std::string& storagePath) {
  std::string path = storagePath;
  if (path.empty() || path.front() != '/')
    path = FileUtils::getInstance()->getWritablePath() + path;
  _storagePath = asFolder(path);
  _updatePath = _storagePath + kUpdateFolder;
  _stored = StoredManifest();
  std::error_code error;
  fs::create_directories(_storagePath, error);
  if (error)
    log("AssetsManagerEx: cannot make the storage path %s: %s", _storagePath.c_str(),
        error.message().c_str());
}

void AssetsManagerEx::setLocalManifest(Manifest* manifest) {
  if (manifest != nullptr) manifest->retain();
  if (_localManifest != nullptr) _localManifest->release();
  _localManifest = manifest;
}

void AssetsManagerEx::setRemoteManifest(Manifest* manifest) {
  if (manifest != nullptr) manifest->retain();
  if (_remoteManifest != nullptr) _remoteManifest->release();
  _remoteManifest = manifest;
  // A finish needs its digest: worked out while the update runs.
  _remoteDigest =
      manifest != nullptr ? DigestInBackground(manifest->sharedText()) : DigestInBackground();
}

int AssetsManagerEx::compareVersionsByDefault(const std::string& a, const std::string& b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() || j < b.size()) {
    auto part = [](const std::string& text, size_t& at) {
      const size_t dot = text.find('.', at);
      const std::string piece =
          text.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
      at = dot == std::string::npos ? text.size() : dot + 1;
      return std::strtoll(piece.c_str(), nullptr, 10);
    };
    const long long x = i < a.size() ? part(a, i) : 0;
    const long long y = j < b.size() ? part(b, j) : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool AssetsManagerEx::versionIsNewer(const std::string& local, const std::string& remote) const {
  if (!_versionCompare) return compareVersionsByDefault(local, remote) < 0;
  // A copy: the comparison runs script, which may let go of the manager's own.
  const VersionCompare compare = _versionCompare;
  return compare(local, remote) < 0;
}

bool AssetsManagerEx::needsUpdate() const {
  const std::string& local = _localManifest->getVersion();
  const std::string& remote = _remoteManifest->getVersion();
  // Files of the storage that are not as its manifest says need an update whatever the versions
  // say: from the same version or a newer one; an older one cannot give them (startUpdate).
  return versionIsNewer(local, remote) || !_localManifest->getAssetsToRefetch().empty();
}

bool AssetsManagerEx::loadLocalManifest(const std::string& manifestUrl) {
  if (_state > State::PREDOWNLOAD_VERSION) return false;
  finishInterruptedUpdate();
  RefPtr<Manifest> local = adopt(new Manifest(manifestUrl));
  // An earlier update's manifest in the storage path wins when it is newer.
  RefPtr<Manifest> cached = newerStorageManifest(local.get());
  const bool fromStorage = static_cast<bool>(cached);
  if (fromStorage) local = cached;
  if (!local->isLoaded()) {
    log("AssetsManagerEx: no local manifest %s", manifestUrl.c_str());
    return false;
  }
  setLocalManifest(local.get());
  if (fromStorage) applySearchPaths();
  // What an interrupted update left: its assets may be reused.
  loadResumeRecord();
  return true;
}

void AssetsManagerEx::refreshStoredManifest() {
  const std::string path = _storagePath + kManifestFileName;
  const FileIdentity identity = FileIdentity::at(path);
  if (identity.known() && identity == _stored.identity) return;
  _stored = StoredManifest();
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return;
  if (!identity.known()) {
    // Not a regular file: refused as any manifest file is, with its line.
    _stored.manifest = adopt(new Manifest(path));
    return;
  }
  std::string text;
  std::string reason;
  if (!readWholeFile(path, &text, &reason, Manifest::kMaxManifestBytes)) {
    log("Manifest: cannot read %s: %s", path.c_str(), reason.c_str());
    return;
  }
  // Written while it was read: read again next time.
  if (FileIdentity::at(path) == identity) _stored.identity = identity;
  _stored.manifest = adopt(new Manifest(std::move(text), _storagePath));
  // Needed only when the storage names files to fetch again or a finish replaces it: worked out
  // meanwhile. (One that does not load is read again by the finish.)
  if (_stored.manifest->isLoaded())
    _stored.digest = DigestInBackground(_stored.manifest->sharedText());
}

RefPtr<Manifest> AssetsManagerEx::newerStorageManifest(Manifest* current) {
  refreshStoredManifest();
  const RefPtr<Manifest> cached = _stored.manifest;
  if (!cached || !cached->isLoaded()) return {};
  // Assets a completion found off (rare: only then is there a record to read).
  std::set<std::string> refetch;
  struct stat info {};
  if (::lstat((_storagePath + kRefetchFileName).c_str(), &info) == 0)
    refetch = assetsToRefetch(_storagePath, _stored.digest.get());
  if (cached.get() == current) {
    // Already the local manifest: only what the storage names to fetch again can be new.
    if (refetch == current->getAssetsToRefetch()) return {};
    current->setAssetsToRefetch(std::move(refetch));
    return cached;
  }
  cached->setAssetsToRefetch(std::move(refetch));
  if (!current->isLoaded() || versionIsNewer(current->getVersion(), cached->getVersion()))
    return cached;
  // The same version, seen anew: what a completion found off, or what another manager fetched.
  if (!versionIsNewer(cached->getVersion(), current->getVersion()) &&
      cached->getAssetsToRefetch() != current->getAssetsToRefetch())
    return cached;
  return {};
}

void AssetsManagerEx::loadResumeRecord() {
  // Read below the storage without following a link, and only up to a manifest's size. Only its
  // version counts: a resume judges each file of .update/ by its digest.
  const StorageTree tree(_storagePath);
  const std::string relative = std::string(kUpdateFolder) + kTempManifestFileName;
  std::string text;
  std::string reason;
  _resumableVersion.clear();
  if (tree.kindAt(relative) < 0) return;
  if (!tree.readFile(relative, &text, Manifest::kMaxManifestBytes, &reason)) {
    log("AssetsManagerEx: %s%s cannot be used: %s", _updatePath.c_str(), kTempManifestFileName,
        reason.c_str());
    return;
  }
  RefPtr<Manifest> record = adopt(new Manifest(text, _updatePath));
  if (record->isLoaded()) _resumableVersion = record->getVersion();
}

void AssetsManagerEx::writeResumeRecord() {
  // A remote manifest the game parsed anew with text that does not load names no version: the
  // record written when the update started stays, and a later manager still resumes from it.
  if (!_remoteManifest->isLoaded()) return;
  // A manifest of the version without its assets: small, whatever the update's size.
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("version");
  const std::string& version = _remoteManifest->getVersion();
  writer.String(version.c_str(), static_cast<rapidjson::SizeType>(version.size()));
  writer.Key("assets");
  writer.StartObject();
  writer.EndObject();
  writer.EndObject();
  const std::string path = _updatePath + kTempManifestFileName;
  std::string reason;
  // Not flushed: the downloads it covers are not either, and a record a power cut loses only
  // makes the next update start over.
  if (replaceFileWhole(path, buffer.GetString(), buffer.GetSize(), &reason,
                       FileReplacement::Durability::kByCaller))
    _resumableVersion = version;
  else
    log("AssetsManagerEx: cannot write %s: %s", path.c_str(), reason.c_str());
}

bool AssetsManagerEx::loadLocalManifest(Manifest* localManifest, const std::string& storagePath) {
  if (_state > State::PREDOWNLOAD_VERSION || localManifest == nullptr || !localManifest->isLoaded())
    return false;
  setStoragePath(storagePath);
  setLocalManifest(localManifest);
  return true;
}

bool AssetsManagerEx::loadRemoteManifest(Manifest* remoteManifest) {
  if (_localManifest == nullptr || remoteManifest == nullptr || !remoteManifest->isLoaded() ||
      _state == State::UPDATING || _state == State::UNZIPPING)
    return false;
  setRemoteManifest(remoteManifest);
  _state = needsUpdate() ? State::NEED_UPDATE : State::UP_TO_DATE;
  return true;
}

void AssetsManagerEx::setMaxConcurrentTask(int max) {
  _maxConcurrentTask = std::max(1, max);
  // Takes effect with the next downloader; one that runs nothing is replaced now.
  if (_downloader && _downloader->getTaskCount() == 0) _downloader.reset();
}

template <typename Work>
void AssetsManagerEx::runOwnWork(Work&& work) {
  RefPtr<AssetsManagerEx> keep(this);
  ++_ownWork;
  work();
  if (--_ownWork == 0 && _stopAfterWork) stopUpdate();
}

network::Downloader* AssetsManagerEx::downloader() {
  if (_downloader) return _downloader.get();
  network::DownloaderHints hints = network::Downloader::defaultHints();
  hints.countOfMaxProcessingTasks = static_cast<uint32_t>(_maxConcurrentTask);
  // The finish flushes everything the update wrote at once, before its journal names it.
  hints.flushEachFile = false;
  // The next downloads wait on nothing of the main thread, but the results do: taken between
  // frames as soon as they come, whatever the frame rate.
  hints.deliverPromptly = true;
  _downloader = std::make_unique<network::Downloader>(hints);
  _downloader->setOnDataTaskSuccess(
      [this](const network::DownloadTask& task, std::vector<unsigned char>& data) {
        runOwnWork([&] { onDataDownloaded(task.identifier, data); });
      });
  _downloader->setOnFileTaskSuccess([this](const network::DownloadTask& task) {
    runOwnWork([&] { onAssetDownloaded(task.identifier); });
  });
  _downloader->setOnTaskError(
      [this](const network::DownloadTask& task, int, int internal, const std::string& text) {
        runOwnWork([&] {
          if (task.identifier == kVersionTask || task.identifier == kManifestTask)
            onDataFailed(task.identifier, text);
          else
            onAssetFailed(task.identifier, text, internal);
        });
      });
  return _downloader.get();
}

// False, with the event that says so, when there is no local manifest to start from.
bool AssetsManagerEx::hasLocalManifestOrReport() {
  if (_localManifest != nullptr) return true;
  dispatch(EventAssetsManagerEx::ERROR_NO_LOCAL_MANIFEST, "", "No local manifest file found");
  return false;
}

void AssetsManagerEx::checkUpdate() {
  unsilence();
  if (!hasLocalManifestOrReport()) return;
  switch (_state) {
    case State::UNCHECKED:
    case State::PREDOWNLOAD_VERSION:
      downloadVersion();
      break;
    case State::UP_TO_DATE:
      dispatch(EventAssetsManagerEx::ALREADY_UP_TO_DATE);
      break;
    case State::NEED_UPDATE:
    case State::FAIL_TO_UPDATE:
      dispatch(EventAssetsManagerEx::NEW_VERSION_FOUND);
      break;
    default:
      break;  // a check or an update is under way
  }
}

void AssetsManagerEx::update() {
  unsilence();
  if (!hasLocalManifestOrReport()) return;
  switch (_state) {
    case State::UNCHECKED:
    case State::PREDOWNLOAD_VERSION:
      _updateWhenChecked = true;
      downloadVersion();
      break;
    case State::NEED_UPDATE:
    case State::READY_TO_UPDATE:
    case State::FAIL_TO_UPDATE:
      startUpdate();
      break;
    case State::UP_TO_DATE:
      dispatch(EventAssetsManagerEx::ALREADY_UP_TO_DATE);
      break;
    default:
      break;
  }
}

void AssetsManagerEx::prepareUpdate() {
  if (_state != State::NEED_UPDATE) return;
  std::error_code error;
  fs::create_directories(_updatePath, error);
  _state = State::READY_TO_UPDATE;
}

void AssetsManagerEx::downloadVersion() {
  const std::string url = _localManifest->getVersionFileUrl();
  if (url.empty()) {
    downloadManifest();
    return;
  }
  _state = State::DOWNLOADING_VERSION;
  downloader()->createDownloadDataTask(url, kVersionTask);
}

void AssetsManagerEx::downloadManifest() {
  const std::string url = _localManifest->getManifestFileUrl();
  if (url.empty()) {
    _state = State::UNCHECKED;
    _updateWhenChecked = false;
    dispatch(EventAssetsManagerEx::ERROR_DOWNLOAD_MANIFEST, "",
             "The local manifest names no remote manifest");
    return;
  }
  _state = State::DOWNLOADING_MANIFEST;
  downloader()->createDownloadDataTask(url, kManifestTask);
}

void AssetsManagerEx::onDataDownloaded(const std::string& id,
                                       const std::vector<unsigned char>& data) {
  std::string text(data.begin(), data.end());
  if (id == kVersionTask) {
    RefPtr<Manifest> version = adopt(new Manifest());
    // Files of the storage not as its manifest says are fetched whatever the version file says.
    if (version->parseVersion(text) && _localManifest->getAssetsToRefetch().empty() &&
        !versionIsNewer(_localManifest->getVersion(), version->getVersion())) {
      _state = State::UP_TO_DATE;
      _updateWhenChecked = false;
      dispatch(EventAssetsManagerEx::ALREADY_UP_TO_DATE);
      return;
    }
    // A newer version, a version file that says nothing, or files to fetch again: the manifest
    // decides.
    downloadManifest();
    return;
  }
  const size_t textSize = text.size();
  RefPtr<Manifest> remote = adopt(new Manifest(std::move(text), _storagePath));
  if (!remote->isLoaded()) {
    // The size limit is the one a finish could meet: a manifest within it always fits the
    // storage and the journal (kMaxJournalBytes), so none is refused after its downloads.
    _state = State::UNCHECKED;
    _updateWhenChecked = false;
    dispatch(EventAssetsManagerEx::ERROR_PARSE_MANIFEST, "",
             textSize > Manifest::kMaxManifestBytes
                 ? "The remote manifest cannot be used: " + std::to_string(textSize) +
                       " bytes, more than Manifest::kMaxManifestBytes (" +
                       std::to_string(Manifest::kMaxManifestBytes) + ")"
                 : std::string("The remote manifest cannot be used"));
    return;
  }
  setRemoteManifest(remote.get());
  _state = State::MANIFEST_LOADED;
  compareWithRemote();
}

void AssetsManagerEx::onDataFailed(const std::string& id, const std::string& message) {
  if (id == kVersionTask) {
    downloadManifest();
    return;
  }
  _state = State::UNCHECKED;
  _updateWhenChecked = false;
  dispatch(EventAssetsManagerEx::ERROR_DOWNLOAD_MANIFEST, "", message);
}

void AssetsManagerEx::compareWithRemote() {
  if (!needsUpdate()) {
    _state = State::UP_TO_DATE;
    _updateWhenChecked = false;
    dispatch(EventAssetsManagerEx::ALREADY_UP_TO_DATE);
    return;
  }
  _state = State::NEED_UPDATE;
  const bool updateNow = std::exchange(_updateWhenChecked, false);
  dispatch(EventAssetsManagerEx::NEW_VERSION_FOUND);
  if (!updateNow) return;
  // The manifest was just parsed in this step (a large one takes a few hundred ms): the update's
  // own start, as long, comes at the main loop's next pass, so the two never hold one frame. A
  // listener may have stopped the manager: then the update waits for script to ask again.
  MainThread::postPromptly([this, alive = std::weak_ptr<int>(_alive)] {
    if (alive.expired()) return;
    runOwnWork([this] {
      if (_state == State::NEED_UPDATE && !_silenced) startUpdate();
    });
  });
}

bool AssetsManagerEx::waitForAbandonedFinish() {
  auto then = [this, alive = std::weak_ptr<int>(_alive)] {
    if (alive.expired()) return;
    runOwnWork([this] {
      // Stopped meanwhile (a later update() waits anew), or already gone on.
      if (!std::exchange(_waitingForFinish, false)) return;
      startUpdate();
    });
  };
  if (!BackgroundFinish::afterAbandoned(_storagePath, std::move(then))) return false;
  _waitingForFinish = true;
  _state = State::UPDATING;
  return true;
}

void AssetsManagerEx::finishInterruptedUpdate() {
  struct stat info {};
  if (::lstat(finishJournalPath(_storagePath).c_str(), &info) != 0) return;
  std::string message;
  StorageLock lock = StorageLock::tryTake(_storagePath, &message);
  if (!lock.held()) return;  // its holder finishes it
  std::string version;
  if (!completeInterruptedFinish(&version, &message))
    log("AssetsManagerEx: the interrupted update of %s cannot be finished: %s",
        _storagePath.c_str(), message.c_str());
}

bool AssetsManagerEx::completeInterruptedFinish(std::string* version, std::string* message) {
  if (!completePendingFinish(_storagePath, version, message)) return false;
  if (!version->empty())
    log("AssetsManagerEx: the interrupted update of %s to version %s is finished",
        _storagePath.c_str(), version->c_str());
  return true;
}

void AssetsManagerEx::reloadFromStorage() {
  if (RefPtr<Manifest> cached = newerStorageManifest(_localManifest)) {
    setLocalManifest(cached.get());
    applySearchPaths();
  }
  loadResumeRecord();
}

void AssetsManagerEx::startUpdate() {
  if (_remoteManifest == nullptr || _finishing || _waitingForFinish) return;
  if (!_remoteManifest->isLoaded()) {
    // The game parsed it anew, and it did not load: there is nothing to update to.
    failUpdate("The remote manifest is no longer loaded");
    return;
  }
  // The verify callback runs script, which may let go of this manager.
  RefPtr<AssetsManagerEx> keep(this);
  const VerifyCallback verify = _verifyCallback;
  std::string message;
  // Nothing of the storage is touched before it is ours.
  if (!_lock.held()) {
    bool busy = false;
    _lock = StorageLock::tryTake(_storagePath, &message, &busy);
    if (!_lock.held() && busy && waitForAbandonedFinish()) return;
  }
  if (!_lock.held()) {
    failUpdate(message);
    return;
  }
  std::string finished;
  if (!completeInterruptedFinish(&finished, &message) ||
      !ownDownloadFolder(_storagePath, &message)) {
    failUpdate(message);
    return;
  }
  reloadFromStorage();
  if (!needsUpdate()) {
    // Another manager (or this one's finish, completed now) put the version in place.
    _lock.release();
    _remoteManifest->setUpdating(false);
    _state = State::UP_TO_DATE;
    dispatch(!finished.empty() && finished == _remoteManifest->getVersion()
                 ? EventAssetsManagerEx::UPDATE_FINISHED
                 : EventAssetsManagerEx::ALREADY_UP_TO_DATE);
    return;
  }
  if (versionIsNewer(_remoteManifest->getVersion(), _localManifest->getVersion())) {
    // The server went back to an older version while files of the storage's are off: only the
    // storage's version (or a later one) can make it whole, and it stays named for that.
    _lock.release();
    failUpdate(std::to_string(_localManifest->getAssetsToRefetch().size()) +
               " file(s) of version " + _localManifest->getVersion() +
               " in the storage path are not in place, and the server offers version " +
               _remoteManifest->getVersion() +
               ", older than the storage's: they are fetched again once version " +
               _localManifest->getVersion() + " or a later one is served");
    return;
  }
  _state = State::UPDATING;
  _remoteManifest->setUpdating(true);
  std::error_code error;
  fs::create_directories(_updatePath, error);
  _resuming = !_resumableVersion.empty() && _resumableVersion == _remoteManifest->getVersion();
  // Only this version's own files stay: what an abandoned update left is never put in place.
  clearDownloadFolder(_storagePath, _resuming);
  const auto& localAssets = _localManifest->getAssets();
  const std::set<std::string>& refetch = _localManifest->getAssetsToRefetch();
  _downloadFolders = std::make_unique<StorageTree>(_storagePath);
  _downloadFolders->keepFolders();
  const StorageTree& tree = *_downloadFolders;
  std::vector<std::string> keys;     // becomes _updateKeys
  std::vector<uint32_t> toDownload;  // places in keys
  std::vector<std::string> toExtract;
  // Files an interrupted update of this version left with their digests, each with a copy of its
  // asset: the verify callback, asked after the walk, runs script that may change the manifest.
  std::vector<std::pair<uint32_t, ManifestAsset>> resumed;
  _verified.clear();
  _totalFiles = 0;
  _downloadedFiles = 0;
  _totalBytes = 0;
  _downloadedBytes = 0;
  auto local = localAssets.begin();
  for (const Manifest::Asset& asset : _remoteManifest->getAssets()) {
    // Both lists are ordered by path: one walk pairs them.
    int order = -1;
    while (local != localAssets.end() &&
           (order = Manifest::comparePaths(local->path, asset.path)) < 0)
      ++local;
    if (local != localAssets.end() && order == 0 && sameDigest(local->md5, asset.md5) &&
        (refetch.empty() || !refetch.count(std::string(asset.path))))
      continue;
    const std::string key(asset.path);
    keys.push_back(key);
    ++_totalFiles;
    _totalBytes += asset.size;
    // A file an interrupted update of this version left counts when it has its digest (and the
    // verify callback takes it): the record says nothing of it. A resumed archive is extracted
    // again from its verified bytes: what an earlier extraction left is never trusted.
    FileIdentity identity;
    if (_resuming && !isUpdateOwnPath(key) &&
        sameDigest(tree.digestOf(kUpdateFolder + key, &identity), asset.md5)) {
      resumed.emplace_back(keys.size() - 1, _remoteManifest->copyOf(asset));
      _verified[key] = identity;
    } else {
      toDownload.push_back(static_cast<uint32_t>(keys.size() - 1));
    }
  }
  _updateKeys = std::make_shared<const std::vector<std::string>>(std::move(keys));
  for (const std::string& key : *_updateKeys) {
    if (Manifest::Asset* asset = _remoteManifest->findAssetToChange(key)) {
      asset->downloadState = Manifest::UNSTARTED;
      _remoteManifest->setAssetFiles(*asset, {});
    }
  }
  _updateParse = _remoteManifest->getParseCount();
  for (const auto& [index, asset] : resumed) {
    const std::string& key = (*_updateKeys)[index];
    if (verify && !verify(_updatePath + key, asset)) {
      _verified.erase(key);
      toDownload.push_back(index);
    } else if (asset.compressed) {
      _remoteManifest->setAssetDownloadState(key, Manifest::DOWNLOADING);
      toExtract.push_back(key);
    } else {
      ++_downloadedFiles;
      _downloadedBytes += asset.size;
      _remoteManifest->setAssetDownloadState(key, Manifest::SUCCESSED);
    }
  }
  // The verify callback may have parsed the manifest anew.
  if (manifestParsedAnew()) return;
  writeResumeRecord();
  if (toDownload.empty() && toExtract.empty()) {
    finishUpdate();
    return;
  }
  _failed.clear();
  _running.insert(toExtract.begin(), toExtract.end());
  for (uint32_t index : toDownload) _running.insert(_running.end(), (*_updateKeys)[index]);
  for (const std::string& key : toExtract) extractAsset(key);
  downloadAssets(toDownload);
}

void AssetsManagerEx::downloadAssets(std::vector<uint32_t> places) {
  if (places.empty()) return;
  // The next download starts as soon as one ends, on the network thread: the update goes at the
  // network's pace whatever the main thread is doing, and holds only the downloads under way and
  // the results it has not seen yet (at most the feed's window).
  downloader()->feedFrom(
      std::make_shared<UpdateDownloadFeed>(_storagePath, _remoteManifest->getPackageUrl(),
                                           _updateKeys, std::move(places)),
      UpdateDownloadFeed::kWindow);
}

bool AssetsManagerEx::verifyAsset(const std::string& key, const Manifest::Asset* asset,
                                  std::string* message) {
  if (!_downloadFolders) _downloadFolders = std::make_unique<StorageTree>(_storagePath);
  // The file as it is checked: the finish moves it only while it is still this one.
  FileIdentity identity;
  if (asset == nullptr ||
      !sameDigest(_downloadFolders->digestOf(kUpdateFolder + key, &identity), asset->md5)) {
    *message = "The MD5 digest of " + key + " does not match its manifest";
    return false;
  }
  if (_verifyCallback) {
    VerifyCallback callback = _verifyCallback;
    if (!callback(_updatePath + key, _remoteManifest->copyOf(*asset))) {
      *message = "The verify callback refused " + key;
      return false;
    }
  }
  _verified[key] = identity;
  return true;
}

void AssetsManagerEx::onAssetDownloaded(const std::string& key) {
  if (_remoteManifest == nullptr || !_running.count(key) || manifestParsedAnew()) return;
  // Looked up once: the manifest stays as it is while the update runs (manifestParsedAnew).
  Manifest::Asset* asset = _remoteManifest->findAssetToChange(key);
  if (asset != nullptr) asset->downloadState = Manifest::DOWNLOADING;
  std::string message;
  const bool verified = verifyAsset(key, asset, &message);
  // The verify callback's script may have parsed it anew.
  if (manifestParsedAnew()) return;
  if (!verified) {
    _downloadFolders->remove(kUpdateFolder + key);
    onAssetFailed(key, message, 0);
    return;
  }
  if (asset == nullptr) {
    onAssetFailed(key, "The asset " + key + " is no longer in the remote manifest", 0);
    return;
  }
  if (!asset->compressed) {
    assetInPlace(key, asset);
    return;
  }
  extractAsset(key);
}

void AssetsManagerEx::extractAsset(const std::string& key) {
  // Extracted off the main thread, next to the archive. The archive stays until the finish: a
  // resumed update extracts it again instead of trusting what an earlier extraction left.
  _state = State::UNZIPPING;
  if (!_extractor) _extractor = std::make_unique<ArchiveExtractor>();
  const size_t slash = key.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : key.substr(0, slash + 1);
  ZipTarget target;
  target.root = _storagePath;
  target.folder = kUpdateFolder + folder;
  target.refuse = [folder](const std::string& entry) {
    return isUpdateOwnPath(folder + entry) ? std::string("has a name of the update's own")
                                           : std::string();
  };
  _extractor->extract(
      _updatePath + key, target,
      [this, key](bool ok, const std::string& error, const std::vector<ExtractedFile>& files) {
        runOwnWork([&] { onAssetExtracted(key, ok, error, files); });
      });
}

void AssetsManagerEx::onAssetExtracted(const std::string& key, bool ok, const std::string& error,
                                       const std::vector<ExtractedFile>& files) {
  if (_extractor->pending() == 0 && _state == State::UNZIPPING) _state = State::UPDATING;
  if (_remoteManifest == nullptr || !_running.count(key) || manifestParsedAnew()) return;
  if (!ok) {
    // An archive that cannot be extracted is fetched again by the retry.
    log("AssetsManagerEx: %s", error.c_str());
    StorageTree(_storagePath).remove(kUpdateFolder + key);
    _running.erase(key);
    _failed.push_back(key);
    _remoteManifest->setAssetDownloadState(key, Manifest::UNSTARTED);
    dispatch(EventAssetsManagerEx::ERROR_DECOMPRESS, key, error);
    assetDone();
    return;
  }
  // The archive's files are what the finish puts in place for it: its folder's path before each.
  const size_t slash = key.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : key.substr(0, slash + 1);
  std::vector<ExtractedFile> placed;
  for (const ExtractedFile& file : files)
    placed.push_back({folder + file.path, file.md5, file.identity});
  Manifest::Asset* asset = _remoteManifest->findAssetToChange(key);
  if (asset != nullptr) _remoteManifest->setAssetFiles(*asset, std::move(placed));
  assetInPlace(key, asset);
}

void AssetsManagerEx::assetInPlace(const std::string& key, Manifest::Asset* asset) {
  const float size = asset != nullptr ? asset->size : 0.0f;
  _running.erase(key);
  // Kept in memory only: a resume judges each file of .update/ by its digest, so the record on
  // disk is written when the downloads start and when they fail, never once per asset.
  if (asset != nullptr) asset->downloadState = Manifest::SUCCESSED;
  ++_downloadedFiles;
  _downloadedBytes += size;
  dispatch(EventAssetsManagerEx::UPDATE_PROGRESSION, key);
  dispatch(EventAssetsManagerEx::ASSET_UPDATED, key);
  assetDone();
}

void AssetsManagerEx::onAssetFailed(const std::string& key, const std::string& message, int curle) {
  if (_remoteManifest == nullptr || !_running.count(key)) return;
  _running.erase(key);
  _failed.push_back(key);
  _remoteManifest->setAssetDownloadState(key, Manifest::UNSTARTED);
  dispatch(EventAssetsManagerEx::ERROR_UPDATING, key, message, curle);
  assetDone();
}

void AssetsManagerEx::assetDone() {
  if (!_running.empty() || (_state != State::UPDATING && _state != State::UNZIPPING) ||
      manifestParsedAnew())
    return;
  if (_failed.empty())
    finishUpdate();
  else
    failUpdate(std::to_string(_failed.size()) + " asset(s) failed");
}

bool AssetsManagerEx::manifestParsedAnew() {
  if (_remoteManifest->getParseCount() == _updateParse) return false;
  // Nothing fetched for the manifest as it was is judged by another one: the downloads stop (a
  // callback of the downloader may delete it), and what .update/ holds is judged by its digest
  // when the update is retried.
  for (const std::string& key : _running)
    _remoteManifest->setAssetDownloadState(key, Manifest::UNSTARTED);
  _running.clear();
  _failed.clear();
  _downloader.reset();
  failUpdate(
      "The remote manifest was parsed anew during the update: the update stops, and a retry "
      "updates to the manifest as it is now");
  return true;
}

void AssetsManagerEx::failUpdate(const std::string& message) {
  _downloadFolders.reset();
  _state = State::FAIL_TO_UPDATE;
  _remoteManifest->setUpdating(false);
  // Only the holder of the storage writes in it.
  if (_lock.held()) writeResumeRecord();
  _lock.release();
  dispatch(EventAssetsManagerEx::UPDATE_FAILED, "", message);
}

void AssetsManagerEx::downloadFailedAssets() {
  unsilence();
  if (_state != State::FAIL_TO_UPDATE || _remoteManifest == nullptr) {
    log("AssetsManagerEx::downloadFailedAssets: no failed update to retry");
    return;
  }
  // The storage may have changed while this manager did not hold it: the update starts again
  // from what is verified, fetching what failed and retrying the moves.
  startUpdate();
}

bool AssetsManagerEx::listMoves(FinishRecord* record, std::string* message) {
  std::vector<FinishMove>* moves = &record->moves;
  // What this update verified, and nothing else of the download folder: a file an abandoned
  // update left there is never put in place. The files themselves are looked at by the finish,
  // off the main thread (BackgroundFinish).
  // Archives may put a file where another asset's goes: only then is a path met twice.
  const bool archives = _remoteManifest->archiveCount() > 0;
  std::set<std::string> listed;
  moves->reserve(_updateKeys->size());
  for (const std::string& key : *_updateKeys) {
    const Manifest::Asset* asset = _remoteManifest->findAsset(key);
    if (asset == nullptr) {
      *message = "The asset " + key + " is no longer in the remote manifest";
      return false;
    }
    if (!asset->compressed) {
      auto verified = _verified.find(key);
      moves->push_back({key, std::string(asset->md5), key,
                        verified != _verified.end() ? verified->second : FileIdentity()});
      if (archives) listed.insert(key);
      continue;
    }
    std::vector<ExtractedFile> files = _remoteManifest->filesOf(key);
    for (const ExtractedFile& file : files) {
      if (!listed.insert(file.path).second) continue;
      moves->push_back({file.path, file.md5, key, file.identity});
    }
    // What this update's archives put in place, kept with the storage: a link removed later
    // loses files that no manifest names.
    record->archives[key] = ArchiveFiles{std::string(asset->md5), std::move(files)};
  }
  return true;
}

void AssetsManagerEx::finishUpdate() {
  if (manifestParsedAnew()) return;
  // The finish walks the storage anew: a folder replaced since the downloads is seen.
  _downloadFolders.reset();
  std::string message;
  FinishRecord record;
  if (!listMoves(&record, &message)) {
    failUpdate(message);
    return;
  }
  // The new manifest is put in place last: until then the old one describes what is in place.
  // The storage keeps the server's own text, and the finish takes what is known of both manifests.
  record.sharedManifest = _remoteManifest->sharedText();
  if (!record.sharedManifest) {
    // The game parsed the remote manifest anew, and it did not load.
    failUpdate("The remote manifest is no longer loaded");
    return;
  }
  _remoteManifest->setUpdating(false);
  _remoteManifest->setAssetsToRefetch({});
  // A digest not yet worked out is left to the finish's thread.
  if (_remoteDigest.of(record.sharedManifest) && _remoteDigest.ready())
    record.digest = _remoteDigest.get();
  record.archiveCount = static_cast<int>(_remoteManifest->archiveCount());
  if (_stored.manifest && _stored.manifest->isLoaded()) {
    record.replaces = _stored.digest.get();
    record.replacesIdentity = _stored.identity;
  }
  // The flushes and the moves run off the main thread; the manager stays UPDATING (its update()
  // and retries wait) until the outcome is back. A manager let go meanwhile is not called: the
  // finish still completes, and its lock goes with the outcome.
  _finishing = true;
  _finishId = BackgroundFinish::start(
      _storagePath, _updatePath, std::move(_lock), std::move(record),
      [this, alive = std::weak_ptr<int>(_alive)](FinishOutcome outcome, StorageLock lock) {
        if (alive.expired()) return;
        runOwnWork([&] { onFinished(std::move(outcome), std::move(lock)); });
      });
}

void AssetsManagerEx::onFinished(FinishOutcome outcome, StorageLock lock) {
  _finishing = false;
  _lock = std::move(lock);
  if (!outcome.done) {
    if (!outcome.staleAsset.empty())
      _remoteManifest->setAssetDownloadState(outcome.staleAsset, Manifest::UNSTARTED);
    failUpdate(outcome.error);
    return;
  }
  _lock.release();
  _resumableVersion.clear();
  _verified.clear();
  _resuming = false;
  _state = State::UP_TO_DATE;
  if (_remoteManifest->getParseCount() == _updateParse) {
    // What a finish that found a file changed at the last moment named to fetch again.
    _remoteManifest->setAssetsToRefetch(std::move(outcome.refetch));
    _stored = StoredManifest();
    _stored.identity = outcome.manifestIdentity;
    _stored.digest = std::move(_remoteDigest);
    _stored.manifest = RefPtr<Manifest>(_remoteManifest);
    setLocalManifest(_remoteManifest);
  } else {
    // The game parsed the remote manifest anew while its finish ran: the local manifest is the
    // one put in place, read from the storage.
    _stored = StoredManifest();
    refreshStoredManifest();
    if (_stored.manifest && _stored.manifest->isLoaded()) {
      _stored.manifest->setAssetsToRefetch(std::move(outcome.refetch));
      setLocalManifest(_stored.manifest.get());
    }
  }
  applySearchPaths();
  dispatch(EventAssetsManagerEx::UPDATE_FINISHED);
}

void AssetsManagerEx::applySearchPaths() {
  FileUtils* files = FileUtils::getInstance();
  std::vector<std::string> front;
  // Folders of the update only: a link placed since cannot lead a search path out of it.
  for (const std::string& path : _localManifest->getSearchPaths()) {
    if (isInsideFolder(_storagePath, path))
      front.push_back(path);
    else
      log("AssetsManagerEx: the search path %s leaves the storage path", path.c_str());
  }
  front.push_back(_storagePath);
  std::vector<std::string> paths = front;
  for (const std::string& path : files->getSearchPaths()) {
    if (std::find(front.begin(), front.end(), path) == front.end()) paths.push_back(path);
  }
  files->setSearchPaths(paths);
}

void AssetsManagerEx::stopUpdate() {
  _silenced = true;
  if (_ownWork > 0) {
    // The manager's own code is on the stack below the script that asked: it goes on to its end
    // (silent) and the stop follows it, so nothing it still uses is taken from under it.
    _stopAfterWork = true;
    return;
  }
  _stopAfterWork = false;
  // Cancels every transfer and extraction first: no callback follows, and nothing more is
  // written in the storage.
  _downloader.reset();
  _extractor.reset();
  _downloadFolders.reset();
  _running.clear();
  _updateWhenChecked = false;
  switch (_state) {
    case State::PREDOWNLOAD_VERSION:
    case State::DOWNLOADING_VERSION:
    case State::VERSION_LOADED:
    case State::PREDOWNLOAD_MANIFEST:
    case State::DOWNLOADING_MANIFEST:
      _state = State::UNCHECKED;
      break;
    case State::UPDATING:
    case State::UNZIPPING:
      // A finish under way goes on to its end: what it puts in place is verified, and its
      // journal may be written already. Its outcome comes back silent, and a new manager of the
      // storage may wait for it.
      if (_finishing) {
        BackgroundFinish::abandon(_finishId);
        break;
      }
      _waitingForFinish = false;
      // What was verified stays in .update/ with its record: a retry or a later manager resumes.
      _state = State::FAIL_TO_UPDATE;
      if (_remoteManifest != nullptr) _remoteManifest->setUpdating(false);
      break;
    default:
      break;
  }
  _lock.release();
}

void AssetsManagerEx::onScriptReleased() {
  _verifyCallback = nullptr;
  _versionCompare = nullptr;
  stopUpdate();
}

void AssetsManagerEx::unsilence() {
  _silenced = false;
  _stopAfterWork = false;
}

void AssetsManagerEx::dispatch(int code, const std::string& assetId, const std::string& message,
                               int curle, int curlm) {
  // A stopped manager's listeners hear nothing more from it.
  if (_silenced) return;
  RefPtr<AssetsManagerEx> keep(this);
  // Script may keep the event object: it lives on the heap, with its own reference count. It
  // tells the manager's counts as they are now, also when it waits its turn.
  _queuedEvents.push_back(
      adopt(new EventAssetsManagerEx(_eventName, this, code, assetId, message, curle, curlm)));
  // Inside one of this manager's listeners: its turn comes when that listener returns, so a game
  // that asks again from every UPDATE_FAILED never nests its dispatches.
  if (_dispatching) return;
  _dispatching = true;
  for (size_t next = 0; next < _queuedEvents.size() && !_silenced; ++next) {
    EventAssetsManagerEx* event = _queuedEvents[next].get();
    Director::getInstance()->getEventDispatcher()->dispatchEvent(event);
  }
  _queuedEvents.clear();
  _dispatching = false;
}

}  // namespace extension
}  // namespace gale
