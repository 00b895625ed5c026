#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/RefPtr.h"
#include "engine/extensions/AssetFiles.h"
#include "engine/extensions/AssetsManagerEvents.h"
#include "engine/extensions/BackgroundFinish.h"
#include "engine/extensions/Manifest.h"
#include "engine/extensions/UpdateFinish.h"

namespace gale {

namespace network {
class Downloader;
}

namespace extension {

class ArchiveExtractor;
class StorageTree;

// Updates the game's files from a server. The local manifest (the constructor's path through the
// search paths, or the copy an earlier update left in the storage path when that one is newer)
// is compared with the remote one; the assets that are new or changed are downloaded into
// "<storage>/.update/", each checked against its MD5 (and the verify callback, when set) and
// unzipped when compressed (on a worker thread, within extractZip's limits). Only when every asset
// passed does the update finish (UpdateFinish.h), on a thread of its own while the frames go on
// (BackgroundFinish.h): a journal of the moves in the storage, the files this update verified
// (nothing else of ".update/") moved into the storage path, the new manifest put in place last;
// a finish cut short is completed by the next manager of the storage or the host's next start.
// Downloaded files are checked on the main thread in slices that leave the game its frames
// (MainThread::Slice); UPDATE_FINISHED comes once the manifest is in place. The manifest's search
// paths, then the storage path, then go in front of the engine's search paths. An interrupted
// update of the same version resumes: assets already verified are not downloaded again; any other
// update starts from an empty ".update/".
//
// An update holds its storage path (StorageLock) from its start to its last event: a second one
// (another manager, another process) ends at once with UPDATE_FAILED and touches nothing; every
// retry (update() or downloadFailedAssets() after a failure) starts over from what is verified.
// Only a finish whose manager is gone (let go by script, or its run ended with a restart) is
// waited for: an update of its storage starts once it is done, against what it put in place,
// while the frames go on (BackgroundFinish::afterAbandoned).
//
// The script functions a manager holds (its verify callback, its version comparison) go with its
// script object: a manager that script reaches again through an event it kept works as one
// without them (onScriptReleased).
//
// Progress reaches listeners as EventAssetsManagerEx events named after the manager
// (getEventName) on the director's event dispatcher. A manager's events never nest: one raised
// while a listener of its own runs (a retry asked from inside UPDATE_FAILED) is dispatched once
// that listener returns. Main thread only.
class AssetsManagerEx : public Ref {
 public:
  enum class State : int {
    UNCHECKED = 0,
    PREDOWNLOAD_VERSION = 1,
    DOWNLOADING_VERSION = 2,
    VERSION_LOADED = 3,
    PREDOWNLOAD_MANIFEST = 4,
    DOWNLOADING_MANIFEST = 5,
    MANIFEST_LOADED = 6,
    NEED_UPDATE = 7,
    READY_TO_UPDATE = 8,
    UPDATING = 9,
    UNZIPPING = 10,
    UP_TO_DATE = 11,
    FAIL_TO_UPDATE = 12,
  };
  using VersionCompare =
      std::function<int(const std::string& versionA, const std::string& versionB)>;
  using VerifyCallback = std::function<bool(const std::string& path, ManifestAsset asset)>;

  static constexpr const char* kManifestFileName = "project.manifest";
  static constexpr const char* kUpdateFolder = ".update/";
  static constexpr const char* kTempManifestFileName = "project.manifest.temp";

  // An autoreleased manager.
  static AssetsManagerEx* create(const std::string& manifestUrl, const std::string& storagePath);
  AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath,
                  VersionCompare compare = nullptr);
  ~AssetsManagerEx() override;

  void checkUpdate();
  void update();
  void prepareUpdate();
  void downloadFailedAssets();
  // Stops what the manager runs, for a manager no script reaches any more (its script object was
  // collected): the downloads and extractions under way are cancelled, no event follows, and the
  // storage is let go with the verified files left in .update/, so a later manager resumes from
  // them. Asked from inside the manager's own work (a collection in one of its listeners), it
  // takes effect as that work returns, silent meanwhile. A later checkUpdate(), update() or
  // downloadFailedAssets() starts afresh.
  void stopUpdate();
  // Its script object was collected: the update stops (stopUpdate), and the script functions it
  // holds are let go unheard, so a manager script reaches again through an event it kept checks
  // its files by their digests and compares versions by default.
  void onScriptReleased();

  State getState() const { return _state; }
  const std::string& getStoragePath() const { return _storagePath; }
  Manifest* getLocalManifest() const { return _localManifest; }
  Manifest* getRemoteManifest() const { return _remoteManifest; }
  bool loadLocalManifest(const std::string& manifestUrl);
  bool loadLocalManifest(Manifest* localManifest, const std::string& storagePath);
  bool loadRemoteManifest(Manifest* remoteManifest);

  int getDownloadedFiles() const { return _downloadedFiles; }
  int getTotalFiles() const { return _totalFiles; }
  double getDownloadedBytes() const { return _downloadedBytes; }
  double getTotalBytes() const { return _totalBytes; }
  bool isResuming() const { return _resuming; }
  int getMaxConcurrentTask() const { return _maxConcurrentTask; }
  void setMaxConcurrentTask(int max);

  void setVersionCompareHandle(VersionCompare compare) { _versionCompare = std::move(compare); }
  void setVerifyCallback(VerifyCallback callback) { _verifyCallback = std::move(callback); }

  // The name of this manager's events.
  const std::string& getEventName() const { return _eventName; }
  // Dotted parts compared as numbers: negative when a is older than b.
  static int compareVersionsByDefault(const std::string& a, const std::string& b);

 private:
  enum class Download { NONE, VERSION, MANIFEST };

  void setStoragePath(const std::string& storagePath);
  void setLocalManifest(Manifest* manifest);
  void setRemoteManifest(Manifest* manifest);
  bool versionIsNewer(const std::string& local, const std::string& remote) const;
  // Whether the remote manifest is newer than the local one, or files of the storage are not as
  // the local one says (an older remote one then fails the update: it cannot give them).
  bool needsUpdate() const;
  bool hasLocalManifestOrReport();
  void downloadVersion();
  void downloadManifest();
  void onDataDownloaded(const std::string& id, const std::vector<unsigned char>& data);
  void onDataFailed(const std::string& id, const std::string& message);
  void compareWithRemote();
  void startUpdate();
  // Downloads the assets of _updateKeys at `places`, handed to the downloader as its slots free
  // (UpdateDownloadFeed).
  void downloadAssets(std::vector<uint32_t> places);
  void onAssetDownloaded(const std::string& key);
  // Extracts the verified archive `key` of .update/ beside it.
  void extractAsset(const std::string& key);
  void onAssetExtracted(const std::string& key, bool ok, const std::string& error,
                        const std::vector<ExtractedFile>& files);
  // A verified (and extracted) asset (null when the game's script parsed the manifest anew
  // without it): counted, announced.
  void assetInPlace(const std::string& key, Manifest::Asset* asset);
  void onAssetFailed(const std::string& key, const std::string& message, int curle);
  // Checks the downloaded file of `asset` (null: not in the manifest any more) by its digest and
  // the verify callback.
  bool verifyAsset(const std::string& key, const Manifest::Asset* asset, std::string* message);
  void assetDone();
  void finishUpdate();
  // The files this update verified that go into place (relative paths), each checked to have a
  // place, and what its archives put in place: the finish's record, but for its manifest.
  bool listMoves(FinishRecord* record, std::string* message);
  // The finish's outcome, back on the main thread with the storage's lock.
  void onFinished(FinishOutcome outcome, StorageLock lock);
  // Whether the game's script parsed the remote manifest anew since the update started: the
  // update then stops with an event that says so (nothing it fetched is judged by another
  // manifest), and a retry updates to the manifest as it is now.
  bool manifestParsedAnew();
  // When the storage is held by a finish of this process whose manager is gone: the update
  // starts again once that finish is done (state UPDATING meanwhile), and true.
  bool waitForAbandonedFinish();
  // Completes a finish an earlier run left for this storage, unless another holds it.
  void finishInterruptedUpdate();
  // Completes the storage's interrupted finish (the lock is held), with a line when it did.
  bool completeInterruptedFinish(std::string* version, std::string* message);
  // Reads what another manager may have put in the storage since this one looked.
  void reloadFromStorage();
  // The storage path's manifest (with the assets its storage names to fetch again), when it is
  // loaded and newer than `current` (any, when `current` is not loaded), or of its version with
  // other assets to fetch again; null otherwise.
  RefPtr<Manifest> newerStorageManifest(Manifest* current);
  // Reads the storage path's manifest again when it changed since it was last read.
  void refreshStoredManifest();
  // The version an interrupted update recorded in .update/ ("" when there is none or it does not
  // load).
  void loadResumeRecord();
  // Records in .update/ the version this update fetches: a later manager resumes it.
  void writeResumeRecord();
  void failUpdate(const std::string& message);
  void applySearchPaths();
  void dispatch(int code, const std::string& assetId = "", const std::string& message = "",
                int curle = 0, int curlm = 0);
  network::Downloader* downloader();
  // Runs the manager's own work from its downloader or extractor, keeping it alive meanwhile (a
  // listener may let go of it); a stop asked inside takes effect as the work returns.
  template <typename Work>
  void runOwnWork(Work&& work);
  // Script asks for work again: a stop, even one still waiting, is over.
  void unsilence();

  std::string _eventName;
  std::string _manifestUrl;
  std::string _storagePath;
  std::string _updatePath;
  State _state = State::UNCHECKED;
  Manifest* _localManifest = nullptr;  // one reference each
  Manifest* _remoteManifest = nullptr;
  // The storage's manifest as last read: it is read and parsed again only when another writer
  // changed the file (its identity), and a finish takes its digest from here.
  struct StoredManifest {
    FileIdentity identity;      // unknown: none, or it changed while it was read
    DigestInBackground digest;  // of its bytes; "" when there is none or it did not load
    RefPtr<Manifest> manifest;
  };
  StoredManifest _stored;
  std::string _resumableVersion;     // what .update/ holds files of
  DigestInBackground _remoteDigest;  // of the remote manifest's text
  VersionCompare _versionCompare;
  VerifyCallback _verifyCallback;
  std::unique_ptr<network::Downloader> _downloader;
  std::unique_ptr<ArchiveExtractor> _extractor;
  // The download folder's folders while the downloads run, each walked once to check the files.
  std::unique_ptr<StorageTree> _downloadFolders;
  StorageLock _lock;  // held from an update's start to its last event (by its finish meanwhile)
  bool _finishing = false;
  BackgroundFinish::Id _finishId = 0;  // the finish under way, while _finishing
  bool _waitingForFinish = false;      // for another manager's finish (waitForAbandonedFinish)
  // The remote manifest's parse count when the update started (Manifest::getParseCount).
  uint64_t _updateParse = 0;
  // Gone with the manager: a finish that ends later does not call it.
  std::shared_ptr<int> _alive = std::make_shared<int>(0);
  Download _pendingData = Download::NONE;
  bool _updateWhenChecked = false;
  bool _resuming = false;
  int _maxConcurrentTask = 6;
  int _totalFiles = 0;
  int _downloadedFiles = 0;
  double _totalBytes = 0;
  double _downloadedBytes = 0;
  // The assets this update fetches or resumed, shared with the downloads' feed.
  std::shared_ptr<const std::vector<std::string>> _updateKeys =
      std::make_shared<const std::vector<std::string>>();
  // Each plain asset's file in .update/ as it was verified: moved only while it is still that one.
  std::unordered_map<std::string, FileIdentity> _verified;
  std::set<std::string> _running;    // assets downloading now or waiting to
  std::vector<std::string> _failed;  // assets that failed in this round
  int _ownWork = 0;                  // depth of runOwnWork
  bool _stopAfterWork = false;       // a stop asked while own work runs
  bool _silenced = false;            // stopped: no event until script starts it again
  bool _dispatching = false;         // a listener of this manager's events runs
  // Events raised while one is dispatched, in order.
  std::vector<RefPtr<EventAssetsManagerEx>> _queuedEvents;
};

}  // namespace extension
}  // namespace gale
