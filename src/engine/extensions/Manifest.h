#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/extensions/ManifestAsset.h"

namespace gale {
namespace extension {

// A hot-update manifest: a JSON object with "packageUrl", "remoteManifestUrl",
// "remoteVersionUrl" (optional), "version", "assets" (relative path -> {"md5", "size",
// "compressed"}) and "searchPaths". An asset's URL is packageUrl + its path. A version file is
// the same object without "assets". An update's own manifest also holds each asset's
// "downloadState".
//
// A manifest is refused whole (not loaded) when it is not such an object, when an asset path or a
// search path is unsafe (see isSafeRelativePath), or when it lists more than kMaxSearchPaths
// search paths: a downloaded manifest must never name a file or folder outside the storage path,
// nor slow every file look-up down.
class Manifest : public Ref {
 public:
  // Every look-up of a missing file tries each search path; real games use a handful.
  static constexpr size_t kMaxSearchPaths = 64;
  // A manifest lists a game's files, about 150 bytes each: far above any real game's, and a
  // damaged or hostile file is refused before it is read.
  static constexpr size_t kMaxManifestBytes = 16u << 20;
  // How far an asset of an update has come (ManifestAsset::downloadState).
  enum DownloadState : int { UNSTARTED = 0, DOWNLOADING = 1, SUCCESSED = 2, UNMARKED = 3 };

  // Reads the manifest file found for `manifestUrl` through the search paths (nothing when empty).
  explicit Manifest(const std::string& manifestUrl = "");
  // Parses `content`; the manifest's folder is `manifestRoot`.
  Manifest(const std::string& content, const std::string& manifestRoot);

  void parseFile(const std::string& manifestUrl);
  void parseJSONString(const std::string& content, const std::string& manifestRoot);
  // Reads only the version fields of a version file (or of a manifest).
  bool parseVersion(const std::string& content);

  bool isLoaded() const { return _loaded; }
  bool isVersionLoaded() const { return _versionLoaded; }
  bool isUpdating() const { return _updating; }
  void setUpdating(bool updating) { _updating = updating; }

  const std::string& getManifestRoot() const { return _manifestRoot; }
  const std::string& getManifestFileUrl() const { return _remoteManifestUrl; }
  const std::string& getVersionFileUrl() const { return _remoteVersionUrl; }
  const std::string& getPackageUrl() const { return _packageUrl; }
  const std::string& getVersion() const { return _version; }
  // Each search path of the manifest joined to its folder.
  std::vector<std::string> getSearchPaths() const;
  const std::vector<std::string>& getRawSearchPaths() const { return _searchPaths; }

  const std::map<std::string, ManifestAsset>& getAssets() const { return _assets; }
  void setAssetDownloadState(const std::string& key, int state);
  void setAssetFiles(const std::string& key, std::vector<ExtractedFile> files);
  // The assets of a storage's manifest that are not as it says (a completion found them off):
  // the next update fetches them again, whatever the versions. Never read from the manifest's
  // text: the storage keeps them beside it (UpdateFinish.h).
  const std::set<std::string>& getAssetsToRefetch() const { return _assetsToRefetch; }
  void setAssetsToRefetch(std::set<std::string> assets) { _assetsToRefetch = std::move(assets); }
  // The URL an asset is downloaded from.
  std::string assetUrl(const std::string& key) const { return _packageUrl + key; }

  // The manifest as JSON, with the assets' download states.
  std::string toJson() const;
  // Replaces `path` whole with toJson() (logged when it cannot).
  bool saveToFile(const std::string& path) const;

  // A path inside a folder: relative, its parts neither empty, "." nor "..", without backslash
  // or NUL. A trailing '/' (a folder) is accepted when `folderAllowed`.
  static bool isSafeRelativePath(const std::string& path, bool folderAllowed = false);

 private:
  void clear();

  bool _loaded = false;
  bool _versionLoaded = false;
  bool _updating = false;
  std::string _manifestRoot;
  std::string _packageUrl;
  std::string _remoteManifestUrl;
  std::string _remoteVersionUrl;
  std::string _version;
  std::vector<std::string> _searchPaths;
  std::map<std::string, ManifestAsset> _assets;
  std::set<std::string> _assetsToRefetch;
};

}  // namespace extension
}  // namespace gale
