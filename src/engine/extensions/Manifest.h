#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/extensions/ManifestAsset.h"

namespace gale {
namespace extension {

// A hot-update manifest: a JSON object with "packageUrl", "remoteManifestUrl",
// "remoteVersionUrl" (optional), "version", "assets" (relative path -> {"md5", "size",
// "compressed"}) and "searchPaths". An asset's URL is packageUrl + its path. A version file is
// the same object without "assets". How far an update has come with each asset
// ("downloadState") is kept in memory only: the storage keeps the server's own text.
//
// A manifest is refused whole (not loaded) when it is not such an object, when an asset path or a
// search path is unsafe (see isSafeRelativePath), or when it lists more than kMaxSearchPaths
// search paths: a downloaded manifest must never name a file or folder outside the storage path,
// nor slow every file look-up down.
//
// A game may list a hundred thousand files: the text is read in one pass, without a document, into
// one table of assets ordered by path whose names and digests point into one block, so that
// reading, comparing and letting go of a manifest cost about what its bytes cost.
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
  Manifest(std::string content, const std::string& manifestRoot);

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

  // One listed file. `path` and `md5` point into the manifest, valid while it is not parsed again.
  struct Asset {
    std::string_view path;
    std::string_view md5;
    float size = 0.0f;
    int downloadState = UNSTARTED;
    bool compressed = false;
    uint32_t order = 0;  // its place in the text
  };
  // Every asset, ordered by path, each path once (the first entry of a name counts).
  const std::vector<Asset>& getAssets() const { return _assets; }
  // The asset at `path`, or null.
  const Asset* findAsset(std::string_view path) const;
  // The same, to change its download state: valid until the manifest is parsed again
  // (getParseCount).
  Asset* findAssetToChange(std::string_view path);
  // A copy of the asset at `path` as script sees it (an empty one when the manifest does not
  // list it).
  ManifestAsset assetAt(std::string_view path) const;
  ManifestAsset copyOf(const Asset& asset) const;
  // Grows each time the manifest is parsed or cleared: every Asset found before is gone then.
  uint64_t getParseCount() const { return _parseCount; }
  // How many of its assets are archives (compressed).
  size_t archiveCount() const { return _archives; }
  void setAssetDownloadState(std::string_view path, int state);
  void setAssetFiles(std::string_view path, std::vector<ExtractedFile> files);
  void setAssetFiles(const Asset& asset, std::vector<ExtractedFile> files);
  // An archive's files once this update extracted it (ManifestAsset::files); none for others.
  const std::vector<ExtractedFile>& filesOf(std::string_view path) const;
  // The assets of a storage's manifest that are not as it says (a completion found them off):
  // the next update fetches them again, whatever the versions. Never read from the manifest's
  // text: the storage keeps them beside it (UpdateFinish.h).
  const std::set<std::string>& getAssetsToRefetch() const { return _assetsToRefetch; }
  void setAssetsToRefetch(std::set<std::string> assets) { _assetsToRefetch = std::move(assets); }
  // The URL an asset is downloaded from.
  std::string assetUrl(const std::string& key) const { return _packageUrl + key; }

  // The text the manifest was read from, byte for byte ("" when it is not loaded): what a storage
  // keeps of it, as large as what the server sent and read the same way again.
  const std::string& getText() const;
  // The same text, shared: it stays as it is (and alive) for its holder whatever the manifest
  // parses later, so that another thread may read it.
  std::shared_ptr<const std::string> sharedText() const { return _text; }

  // The order of the table of assets, byte by byte as std::string orders: negative when `a` comes
  // before `b`, 0 when they are the same.
  static int comparePaths(std::string_view a, std::string_view b);

  // A path inside a folder: relative, its parts neither empty, "." nor "..", without backslash
  // or NUL. A trailing '/' (a folder) is accepted when `folderAllowed`.
  static bool isSafeRelativePath(std::string_view path, bool folderAllowed = false);

 private:
  class Reader;

  void clear();
  void parse(std::string content, const std::string& manifestRoot);

  bool _loaded = false;
  bool _versionLoaded = false;
  bool _updating = false;
  uint64_t _parseCount = 0;
  std::string _manifestRoot;
  std::string _packageUrl;
  std::string _remoteManifestUrl;
  std::string _remoteVersionUrl;
  std::string _version;
  std::shared_ptr<const std::string> _text;  // never changed once read
  std::string _names;  // every asset's path and digest, decoded: what Asset points into
  size_t _archives = 0;
  std::vector<std::string> _searchPaths;
  std::vector<Asset> _assets;
  std::map<std::string, std::vector<ExtractedFile>, std::less<>> _archiveFiles;
  std::set<std::string> _assetsToRefetch;
};

}  // namespace extension
}  // namespace gale
