#include "engine/extensions/Manifest.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cstdio>

#include "engine/base/JsonReader.h"
#include "engine/base/Log.h"
#include "engine/platform/FileAccess.h"
#include "engine/platform/FileReplacement.h"
#include "engine/platform/FileUtils.h"

namespace gale {
namespace extension {

namespace {

// A string member, or "" when absent; false when present with another type.
bool readText(const rapidjson::Value& object, const char* name, std::string* out) {
  out->clear();
  auto it = object.FindMember(name);
  if (it == object.MemberEnd()) return true;
  if (!it->value.IsString()) return false;
  out->assign(it->value.GetString(), it->value.GetStringLength());
  return true;
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

Manifest::Manifest(const std::string& manifestUrl) {
  if (!manifestUrl.empty()) parseFile(manifestUrl);
}

Manifest::Manifest(const std::string& content, const std::string& manifestRoot) {
  parseJSONString(content, manifestRoot);
}

void Manifest::clear() {
  _assetsToRefetch.clear();
  _loaded = false;
  _versionLoaded = false;
  _packageUrl.clear();
  _remoteManifestUrl.clear();
  _remoteVersionUrl.clear();
  _version.clear();
  _searchPaths.clear();
  _assets.clear();
}

void Manifest::parseFile(const std::string& manifestUrl) {
  FileUtils* files = FileUtils::getInstance();
  const std::string path = files->fullPathForFilename(manifestUrl);
  if (path.empty() || !files->isFileExist(path)) {
    clear();
    _manifestRoot.clear();
    log("Manifest: no manifest file %s", manifestUrl.c_str());
    return;
  }
  std::string text;
  std::string reason;
  if (!readWholeFile(path, &text, &reason, kMaxManifestBytes)) {
    clear();
    _manifestRoot = folderOf(path);
    log("Manifest: cannot read %s: %s", path.c_str(), reason.c_str());
    return;
  }
  parseJSONString(text, folderOf(path));
}

bool Manifest::parseVersion(const std::string& content) {
  rapidjson::Document doc;
  if (content.size() > kMaxManifestBytes || !parseJson(content, doc) || !doc.IsObject())
    return false;
  std::string packageUrl, manifestUrl, versionUrl, version;
  if (!readText(doc, "packageUrl", &packageUrl) ||
      !readText(doc, "remoteManifestUrl", &manifestUrl) ||
      !readText(doc, "remoteVersionUrl", &versionUrl) || !readText(doc, "version", &version) ||
      version.empty())
    return false;
  _packageUrl = packageUrl;
  _remoteManifestUrl = manifestUrl;
  _remoteVersionUrl = versionUrl;
  _version = version;
  _versionLoaded = true;
  return true;
}

void Manifest::parseJSONString(const std::string& content, const std::string& manifestRoot) {
  clear();
  _manifestRoot = manifestRoot;
  if (!_manifestRoot.empty() && _manifestRoot.back() != '/') _manifestRoot += '/';
  if (content.size() > kMaxManifestBytes) {
    log("Manifest: refused: %zu bytes, more than %zu", content.size(), kMaxManifestBytes);
    return;
  }
  rapidjson::Document doc;
  std::string reason = "not an object";
  if (!parseJson(content, doc, &reason) || !doc.IsObject()) {
    log("Manifest: the manifest is not a JSON object (%s)", reason.c_str());
    return;
  }
  if (!parseVersion(content)) {
    clear();
    log("Manifest: the manifest lacks its version or has a field of the wrong type");
    return;
  }
  std::map<std::string, ManifestAsset> assets;
  auto list = doc.FindMember("assets");
  if (list == doc.MemberEnd() || !list->value.IsObject()) {
    clear();
    log("Manifest: the manifest has no \"assets\" object");
    return;
  }
  for (auto it = list->value.MemberBegin(); it != list->value.MemberEnd(); ++it) {
    const std::string key(it->name.GetString(), it->name.GetStringLength());
    const rapidjson::Value& entry = it->value;
    ManifestAsset asset;
    asset.path = key;
    bool ok = isSafeRelativePath(key) && entry.IsObject() && readText(entry, "md5", &asset.md5) &&
              asset.md5.size() == 32 &&
              asset.md5.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    if (ok) {
      auto size = entry.FindMember("size");
      if (size != entry.MemberEnd() && size->value.IsNumber())
        asset.size = static_cast<float>(size->value.GetDouble());
      auto compressed = entry.FindMember("compressed");
      if (compressed != entry.MemberEnd() && compressed->value.IsBool())
        asset.compressed = compressed->value.GetBool();
      auto state = entry.FindMember("downloadState");
      if (state != entry.MemberEnd() && state->value.IsInt())
        asset.downloadState = state->value.GetInt();
    }
    if (!ok) {
      clear();
      log("Manifest: refused: the asset \"%s\" has an unsafe path or no valid md5", key.c_str());
      return;
    }
    assets.emplace(key, asset);
  }
  auto paths = doc.FindMember("searchPaths");
  if (paths != doc.MemberEnd()) {
    if (!paths->value.IsArray()) {
      clear();
      log("Manifest: \"searchPaths\" is not an array");
      return;
    }
    if (paths->value.Size() > kMaxSearchPaths) {
      clear();
      log("Manifest: refused: %u search paths, more than %zu", paths->value.Size(),
          kMaxSearchPaths);
      return;
    }
    for (const auto& path : paths->value.GetArray()) {
      if (!path.IsString()) continue;
      std::string text(path.GetString(), path.GetStringLength());
      if (!isSafeRelativePath(text, true)) {
        clear();
        log("Manifest: refused: the search path \"%s\" is not a folder inside the manifest's",
            text.c_str());
        return;
      }
      _searchPaths.push_back(std::move(text));
    }
  }
  _assets = std::move(assets);
  _loaded = true;
}

std::vector<std::string> Manifest::getSearchPaths() const {
  std::vector<std::string> paths;
  for (const std::string& path : _searchPaths) {
    std::string full = _manifestRoot + path;
    if (!full.empty() && full.back() != '/') full += '/';
    paths.push_back(full);
  }
  return paths;
}

void Manifest::setAssetDownloadState(const std::string& key, int state) {
  auto it = _assets.find(key);
  if (it != _assets.end()) it->second.downloadState = state;
}

void Manifest::setAssetFiles(const std::string& key, std::vector<ExtractedFile> files) {
  auto it = _assets.find(key);
  if (it != _assets.end()) it->second.files = std::move(files);
}

std::string Manifest::toJson() const {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  auto text = [&](const char* name, const std::string& value) {
    writer.Key(name);
    writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
  };
  text("packageUrl", _packageUrl);
  text("remoteManifestUrl", _remoteManifestUrl);
  if (!_remoteVersionUrl.empty()) text("remoteVersionUrl", _remoteVersionUrl);
  text("version", _version);
  writer.Key("assets");
  writer.StartObject();
  for (const auto& [key, asset] : _assets) {
    writer.Key(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
    writer.StartObject();
    text("md5", asset.md5);
    writer.Key("size");
    writer.Double(asset.size);
    writer.Key("compressed");
    writer.Bool(asset.compressed);
    writer.Key("downloadState");
    writer.Int(asset.downloadState);
    writer.EndObject();
  }
  writer.EndObject();
  writer.Key("searchPaths");
  writer.StartArray();
  for (const std::string& search : _searchPaths)
    writer.String(search.c_str(), static_cast<rapidjson::SizeType>(search.size()));
  writer.EndArray();
  writer.EndObject();

  return std::string(buffer.GetString(), buffer.GetSize());
}

bool Manifest::saveToFile(const std::string& path) const {
  const std::string text = toJson();
  std::string reason;
  if (!replaceFileWhole(path, text.data(), text.size(), &reason)) {
    log("Manifest: cannot write %s: %s", path.c_str(), reason.c_str());
    return false;
  }
  return true;
}

bool Manifest::isSafeRelativePath(const std::string& path, bool folderAllowed) {
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos ||
      path.find('\0') != std::string::npos)
    return false;
  std::string rest = path;
  if (folderAllowed && rest.back() == '/') rest.pop_back();
  size_t start = 0;
  for (;;) {
    const size_t slash = rest.find('/', start);
    const std::string part =
        rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

}  // namespace extension
}  // namespace gale
