#include "engine/extensions/AssetsManagerEx.h"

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
#include "engine/base/RefPtr.h"
#include "engine/extensions/ArchiveExtractor.h"
#include "engine/extensions/AssetFiles.h"
#include "engine/extensions/AssetsManagerEvents.h"
#include "engine/extensions/StorageTree.h"
#include "engine/network/Downloader.h"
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
  // Cancels every transfer and extraction first: no callback reaches this object any more.
  _downloader.reset();
  _extractor.reset();
  _downloadFolders.reset();
  setLocalManifest(nullptr);
  setRemoteManifest(nullptr);
  setTempManifest(nullptr);
}

void AssetsManagerEx::setStoragePath(const std::string& storagePath) {
  std::string path = storagePath;
  if (path.empty() || path.front() != '/')
    path = FileUtils::getInstance()->getWritablePath() + path;
  _storagePath = asFolder(path);
  _updatePath = _storagePath + kUpdateFolder;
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
}

void AssetsManagerEx::setTempManifest(Manifest* manifest) {
  if (manifest != nullptr) manifest->retain();
  if (_tempManifest != nullptr) _tempManifest->release();
  _tempManifest = manifest;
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
  const int order =
      _versionCompare ? _versionCompare(local, remote) : compareVersionsByDefault(local, remote);
  return order < 0;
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
  loadTempManifest();
  return true;
}

RefPtr<Manifest> AssetsManagerEx::newerStorageManifest(const Manifest* current) const {
  const std::string cachedPath = _storagePath + kManifestFileName;
  struct stat info {};
  if (::lstat(cachedPath.c_str(), &info) != 0) return {};
  RefPtr<Manifest> cached = adopt(new Manifest(cachedPath));
  if (!cached->isLoaded()) return {};
  // Assets a completion found off (rare: only then is the manifest's digest taken).
  struct stat refetch {};
  if (::lstat((_storagePath + kRefetchFileName).c_str(), &refetch) == 0)
    cached->setAssetsToRefetch(assetsToRefetch(_storagePath, fileMd5(cachedPath)));
  if (!current->isLoaded() || versionIsNewer(current->getVersion(), cached->getVersion()))
    return cached;
  // The same version, seen anew: what a completion found off, or what another manager fetched.
  if (!versionIsNewer(cached->getVersion(), current->getVersion()) &&
      cached->getAssetsToRefetch() != current->getAssetsToRefetch())
    return cached;
  return {};
}

void AssetsManagerEx::loadTempManifest() {
  // Read below the storage without following a link, and only up to a manifest's size.
  const StorageTree tree(_storagePath);
  const std::string relative = std::string(kUpdateFolder) + kTempManifestFileName;
  std::string text;
  std::string reason;
  RefPtr<Manifest> temp;
  if (tree.kindAt(relative) >= 0) {
    if (tree.readFile(relative, &text, Manifest::kMaxManifestBytes, &reason))
      temp = adopt(new Manifest(text, _updatePath));
    else
      log("AssetsManagerEx: %s%s cannot be used: %s", _updatePath.c_str(), kTempManifestFileName,
          reason.c_str());
  }
  setTempManifest(temp && temp->isLoaded() ? temp.get() : nullptr);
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

network::Downloader* AssetsManagerEx::downloader() {
  if (_downloader) return _downloader.get();
  network::DownloaderHints hints = network::Downloader::defaultHints();
  hints.countOfMaxProcessingTasks = static_cast<uint32_t>(_maxConcurrentTask);
  // The finish flushes everything the update wrote at once, before its journal names it.
  hints.flushEachFile = false;
  _downloader = std::make_unique<network::Downloader>(hints);
  // Each callback keeps the manager alive while it runs: a listener may let go of it.
  _downloader->setOnDataTaskSuccess(
      [this](const network::DownloadTask& task, std::vector<unsigned char>& data) {
        RefPtr<AssetsManagerEx> keep(this);
        onDataDownloaded(task.identifier, data);
      });
  _downloader->setOnFileTaskSuccess([this](const network::DownloadTask& task) {
    RefPtr<AssetsManagerEx> keep(this);
    onAssetDownloaded(task.identifier);
  });
  _downloader->setOnTaskError(
      [this](const network::DownloadTask& task, int, int internal, const std::string& text) {
        RefPtr<AssetsManagerEx> keep(this);
        if (task.identifier == kVersionTask || task.identifier == kManifestTask)
          onDataFailed(task.identifier, text);
        else
          onAssetFailed(task.identifier, text, internal);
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
  const std::string text(data.begin(), data.end());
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
  RefPtr<Manifest> remote = adopt(new Manifest(text, _storagePath));
  if (!remote->isLoaded()) {
    _state = State::UNCHECKED;
    _updateWhenChecked = false;
    dispatch(EventAssetsManagerEx::ERROR_PARSE_MANIFEST, "", "The remote manifest cannot be used");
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
  if (updateNow && _state == State::NEED_UPDATE) startUpdate();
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
  loadTempManifest();
}

void AssetsManagerEx::startUpdate() {
  if (_remoteManifest == nullptr) return;
  // The verify callback runs script, which may let go of this manager.
  RefPtr<AssetsManagerEx> keep(this);
  const VerifyCallback verify = _verifyCallback;
  std::string message;
  // Nothing of the storage is touched before it is ours.
  if (!_lock.held()) _lock = StorageLock::tryTake(_storagePath, &message);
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
    dispatch(finished == _remoteManifest->getVersion() ? EventAssetsManagerEx::UPDATE_FINISHED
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
  _resuming =
      _tempManifest != nullptr && _tempManifest->getVersion() == _remoteManifest->getVersion();
  // Only this version's own files stay: what an abandoned update left is never put in place.
  clearDownloadFolder(_storagePath, _resuming);
  const auto& localAssets = _localManifest->getAssets();
  const std::set<std::string>& refetch = _localManifest->getAssetsToRefetch();
  _downloadFolders = std::make_unique<StorageTree>(_storagePath);
  _downloadFolders->keepFolders();
  const StorageTree& tree = *_downloadFolders;
  std::vector<std::string> toDownload;
  std::vector<std::string> toExtract;
  _updateKeys.clear();
  _totalFiles = 0;
  _downloadedFiles = 0;
  _totalBytes = 0;
  _downloadedBytes = 0;
  // A copy: the verify callback runs script, which may change the remote manifest.
  const std::map<std::string, ManifestAsset> assets = _remoteManifest->getAssets();
  for (const auto& [key, asset] : assets) {
    auto local = localAssets.find(key);
    if (local != localAssets.end() && sameDigest(local->second.md5, asset.md5) &&
        !refetch.count(key))
      continue;
    _updateKeys.push_back(key);
    ++_totalFiles;
    _totalBytes += asset.size;
    // A file an interrupted update of this version left counts when it has its digest (and the
    // verify callback takes it): the record says nothing of it. A resumed archive is extracted
    // again from its verified bytes: what an earlier extraction left is never trusted.
    bool done = _resuming && !isUpdateOwnPath(key) &&
                sameDigest(tree.digestOf(kUpdateFolder + key), asset.md5) &&
                (!verify || verify(_updatePath + key, asset));
    _remoteManifest->setAssetFiles(key, {});
    if (done && asset.compressed) {
      toExtract.push_back(key);
    } else if (done) {
      ++_downloadedFiles;
      _downloadedBytes += asset.size;
      _remoteManifest->setAssetDownloadState(key, Manifest::SUCCESSED);
    } else {
      _remoteManifest->setAssetDownloadState(key, Manifest::UNSTARTED);
      toDownload.push_back(key);
    }
  }
  _remoteManifest->saveToFile(_updatePath + kTempManifestFileName);
  setTempManifest(_remoteManifest);
  if (toDownload.empty() && toExtract.empty()) {
    finishUpdate();
    return;
  }
  _failed.clear();
  _running.insert(toExtract.begin(), toExtract.end());
  _running.insert(toDownload.begin(), toDownload.end());
  for (const std::string& key : toExtract) extractAsset(key);
  downloadAssets(toDownload);
}

void AssetsManagerEx::downloadAssets(const std::vector<std::string>& keys) {
  // The ways are made now, each folder walked once; the downloads start after.
  StorageTree tree(_storagePath);
  tree.keepFolders();
  for (const std::string& key : keys) {
    // The update's own files are never an asset's place, in the storage nor in .update/.
    if (isUpdateOwnPath(key)) {
      onAssetFailed(key, "The asset " + key + " has a name of the update's own", 0);
      continue;
    }
    std::string reason;
    if (!clearDownloadPath(tree, key, &reason)) {
      onAssetFailed(key, "Cannot make the way for " + key + ": " + reason, 0);
      continue;
    }
    _remoteManifest->setAssetDownloadState(key, Manifest::DOWNLOADING);
    downloader()->createDownloadFileTask(_remoteManifest->assetUrl(key), _updatePath + key, key);
  }
}

bool AssetsManagerEx::verifyAsset(const std::string& key, const std::string& path,
                                  std::string* message) {
  const ManifestAsset& asset = _remoteManifest->getAssets().at(key);
  if (!_downloadFolders) _downloadFolders = std::make_unique<StorageTree>(_storagePath);
  if (!sameDigest(_downloadFolders->digestOf(kUpdateFolder + key), asset.md5)) {
    *message = "The MD5 digest of " + key + " does not match its manifest";
    return false;
  }
  if (_verifyCallback) {
    VerifyCallback callback = _verifyCallback;
    if (!callback(path, asset)) {
      *message = "The verify callback refused " + key;
      return false;
    }
  }
  return true;
}

void AssetsManagerEx::onAssetDownloaded(const std::string& key) {
  if (_remoteManifest == nullptr || !_running.count(key)) return;
  const std::string path = _updatePath + key;
  std::string message;
  if (!verifyAsset(key, path, &message)) {
    _downloadFolders->remove(kUpdateFolder + key);
    onAssetFailed(key, message, 0);
    return;
  }
  if (!_remoteManifest->getAssets().at(key).compressed) {
    assetInPlace(key);
    return;
  }
  extractAsset(key);
}

void AssetsManagerEx::extractAsset(const std::string& key) {
  // Extracted off the main thread, next to the archive. The archive stays until the finish: a
  // resumed update extracts it again instead of trusting what an earlier extraction left.
  _state = State::UNZIPPING;
  _remoteManifest->setAssetDownloadState(key, Manifest::DOWNLOADING);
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
        RefPtr<AssetsManagerEx> keep(this);
        onAssetExtracted(key, ok, error, files);
      });
}

void AssetsManagerEx::onAssetExtracted(const std::string& key, bool ok, const std::string& error,
                                       const std::vector<ExtractedFile>& files) {
  if (_extractor->pending() == 0 && _state == State::UNZIPPING) _state = State::UPDATING;
  if (_remoteManifest == nullptr || !_running.count(key)) return;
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
  for (const ExtractedFile& file : files) placed.push_back({folder + file.path, file.md5});
  _remoteManifest->setAssetFiles(key, std::move(placed));
  assetInPlace(key);
}

void AssetsManagerEx::assetInPlace(const std::string& key) {
  const ManifestAsset asset = _remoteManifest->getAssets().at(key);
  _running.erase(key);
  // Kept in memory only: a resume judges each file of .update/ by its digest, so the record on
  // disk is written when the downloads start and when they fail, never once per asset.
  _remoteManifest->setAssetDownloadState(key, Manifest::SUCCESSED);
  ++_downloadedFiles;
  _downloadedBytes += asset.size;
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
  if (!_running.empty() || (_state != State::UPDATING && _state != State::UNZIPPING)) return;
  if (_failed.empty())
    finishUpdate();
  else
    failUpdate(std::to_string(_failed.size()) + " asset(s) failed");
}

void AssetsManagerEx::failUpdate(const std::string& message) {
  _downloadFolders.reset();
  _state = State::FAIL_TO_UPDATE;
  _remoteManifest->setUpdating(false);
  // Only the holder of the storage writes in it.
  if (_lock.held()) _remoteManifest->saveToFile(_updatePath + kTempManifestFileName);
  _lock.release();
  dispatch(EventAssetsManagerEx::UPDATE_FAILED, "", message);
}

void AssetsManagerEx::downloadFailedAssets() {
  if (_state != State::FAIL_TO_UPDATE || _remoteManifest == nullptr) {
    log("AssetsManagerEx::downloadFailedAssets: no failed update to retry");
    return;
  }
  // The storage may have changed while this manager did not hold it: the update starts again
  // from what is verified, fetching what failed and retrying the moves.
  startUpdate();
}

bool AssetsManagerEx::listMoves(std::vector<FinishMove>* moves, std::string* message) {
  // What this update verified, and nothing else of the download folder: a file an abandoned
  // update left there is never put in place. Each folder is walked once for all its files.
  StorageTree tree(_storagePath);
  tree.keepFolders();
  if (!tree.valid()) {
    *message = "Cannot open the storage path: " + tree.error();
    return false;
  }
  std::set<std::string> listed;
  for (const std::string& key : _updateKeys) {
    const ManifestAsset& asset = _remoteManifest->getAssets().at(key);
    const std::vector<ExtractedFile> files =
        asset.compressed ? asset.files : std::vector<ExtractedFile>{{key, asset.md5}};
    for (const ExtractedFile& file : files) {
      if (!listed.insert(file.path).second) continue;
      dev_t device = 0;
      if (!tree.deviceOf(kUpdateFolder + file.path, &device)) {
        // Gone since it was verified: fetched again by the retry.
        _remoteManifest->setAssetDownloadState(key, Manifest::UNSTARTED);
        *message = "Cannot move " + file.path + " into place: it is no longer in " + _updatePath;
        return false;
      }
      if (!placeable(tree, file.path, device, message)) return false;
      moves->push_back({file.path, file.md5, key});
    }
  }
  return true;
}

bool AssetsManagerEx::placeable(const StorageTree& tree, const std::string& relative, dev_t device,
                                std::string* message) {
  if (!Manifest::isSafeRelativePath(relative) || isUpdateOwnPath(relative)) {
    *message = "Cannot place " + _updatePath + relative + " inside the storage path";
    return false;
  }
  // Whatever would stop a move is found before the first one, without changing anything: a move
  // that fails later leaves the storage half changed until a retry or the next start completes
  // it. A link on the way is no obstacle: the finish removes it.
  StorageTree::Place place;
  std::string reason;
  if (!tree.probe(relative, &place, &reason)) {
    *message = "Cannot move " + relative + " into place: " + reason;
    return false;
  }
  if (place.folderInTheWay) {
    *message = "Cannot move " + relative + " into place: a folder is in the way";
    return false;
  }
  if (place.device != device) {
    *message = "Cannot move " + relative + " into place: its folder is on another disk";
    return false;
  }
  return true;
}

void AssetsManagerEx::finishUpdate() {
  // The finish walks the storage anew: a folder replaced since the downloads is seen.
  _downloadFolders.reset();
  std::string message;
  FinishRecord record;
  if (!listMoves(&record.moves, &message)) {
    failUpdate(message);
    return;
  }
  // What this update's archives put in place, kept with the storage: a link removed later loses
  // files that no manifest names.
  for (const std::string& key : _updateKeys) {
    const ManifestAsset& asset = _remoteManifest->getAssets().at(key);
    if (asset.compressed) record.archives[key] = ArchiveFiles{asset.md5, asset.files};
  }
  // The new manifest is put in place last: until then the old one describes what is in place.
  _remoteManifest->setUpdating(false);
  _remoteManifest->setAssetsToRefetch({});
  record.manifest = _remoteManifest->toJson();
  std::string finished;
  // Its files were verified a moment ago: the completion does not read them again.
  if (!beginFinish(_storagePath, record, &message) ||
      !completePendingFinish(_storagePath, &finished, &message, false)) {
    failUpdate(message);
    return;
  }
  if (finished != _remoteManifest->getVersion()) {
    failUpdate("The finish of version " + _remoteManifest->getVersion() + " was abandoned");
    return;
  }
  _lock.release();
  setTempManifest(nullptr);
  _remoteManifest->setAssetsToRefetch(assetsToRefetch(_storagePath, textMd5(record.manifest)));
  setLocalManifest(_remoteManifest);
  applySearchPaths();
  _resuming = false;
  _state = State::UP_TO_DATE;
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

void AssetsManagerEx::dispatch(int code, const std::string& assetId, const std::string& message,
                               int curle, int curlm) {
  RefPtr<AssetsManagerEx> keep(this);
  // Script may keep the event object: it lives on the heap, with its own reference count.
  auto* event = new EventAssetsManagerEx(_eventName, this, code, assetId, message, curle, curlm);
  Director::getInstance()->getEventDispatcher()->dispatchEvent(event);
  event->release();
}

}  // namespace extension
}  // namespace gale
