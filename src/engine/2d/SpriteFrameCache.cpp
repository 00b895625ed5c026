/*
 * Reads sprite sheets into named frames and answers lookups by frame name or alias. A sheet's
 * dictionary goes through addFrames, which has readFrame decode each entry by the sheet's format
 * number, stores the frame and notes its aliases; the file-based loaders then record the added
 * names under the sheet's name as given. Three tables must agree: the frames, the aliases pointing
 * at them, and the names listed per loaded sheet. Removal of single names therefore goes through
 * forgetName, which updates all three, while removeSpriteFrames empties them together.
 */
#include "engine/2d/SpriteFrameCache.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "engine/2d/SpriteFrame.h"
#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace gale {

namespace {

SpriteFrameCache* s_instance = nullptr;

// Reads exactly `count` numbers from a text such as "{{1,2},{3,4}}" or "{1,2}".
bool parseNumbers(const std::string& text, float* out, int count) {
  // Braces and spaces are dropped without checking their nesting, so "{{1,2},{3,4}}" is split as
  // "1,2,3,4".
  std::string cleaned;
  for (char c : text) {
    if (c != '{' && c != '}' && c != ' ') cleaned += c;
  }
  int found = 0;
  size_t start = 0;
  // The bound includes the text's end so that an empty last part is seen: "1,2," leaves start
  // equal to the length, and the empty part makes the read fail. After a proper last number, start
  // is one past the length and the loop ends.
  while (start <= cleaned.size()) {
    size_t end = cleaned.find(',', start);
    if (end == std::string::npos) end = cleaned.size();
    const std::string part = cleaned.substr(start, end - start);
    char* stop = nullptr;
    const float value = std::strtof(part.c_str(), &stop);
    // A part must be a number to its last character, and finite, since strtof also accepts "inf"
    // and "nan". The count test comes before the write below, so a surplus number is refused
    // instead of written past the end of out.
    if (part.empty() || *stop != '\0' || !std::isfinite(value) || found == count) return false;
    out[found++] = value;
    start = end + 1;
  }
  return found == count;
}

// The typed readers of a frame description: false when the key is missing or unreadable.
bool readNumber(const ValueMap& map, const char* key, float* out) {
  auto it = map.find(key);
  if (it == map.end()) return false;
  // Numbers may be stored as numeric types or as text; other types, booleans among them, count as
  // unreadable. The output may already be overwritten when false is returned, so callers must not
  // use it then.
  switch (it->second.getType()) {
    case Value::Type::INTEGER:
    case Value::Type::UNSIGNED:
    case Value::Type::FLOAT:
    case Value::Type::DOUBLE:
    case Value::Type::BYTE:
      *out = it->second.asFloat();
      return std::isfinite(*out);
    case Value::Type::STRING: {
      const std::string text = it->second.asString();
      char* stop = nullptr;
      *out = std::strtof(text.c_str(), &stop);
      return !text.empty() && *stop == '\0' && std::isfinite(*out);
    }
    default:
      return false;
  }
}

// The output is written only after all four numbers have been read, so a failure leaves it
// unchanged.
bool readRect(const ValueMap& map, const char* key, Rect* out) {
  auto it = map.find(key);
  float v[4];
  if (it == map.end() || it->second.getType() != Value::Type::STRING ||
      !parseNumbers(it->second.asString(), v, 4)) {
    return false;
  }
  *out = Rect(v[0], v[1], v[2], v[3]);
  return true;
}

bool readPair(const ValueMap& map, const char* key, float* a, float* b) {
  auto it = map.find(key);
  float v[2];
  if (it == map.end() || it->second.getType() != Value::Type::STRING ||
      !parseNumbers(it->second.asString(), v, 2)) {
    return false;
  }
  *a = v[0];
  *b = v[1];
  return true;
}

// Unlike the readers above, a missing key is no error here: it simply means false.
bool readFlag(const ValueMap& map, const char* key) {
  auto it = map.find(key);
  return it != map.end() && it->second.asBool();
}

// Returns a pointer into the given map instead of a copy, so that map must outlive its use. A key
// holding another type is treated like a missing one.
const ValueMap* mapAt(const ValueMap& map, const char* key) {
  auto it = map.find(key);
  return it != map.end() && it->second.getType() == Value::Type::MAP ? &it->second.asValueMap()
                                                                     : nullptr;
}

// What readFrame hands to addFrames, in pixels as the long SpriteFrame form expects. The defaults
// stand for formats that have no rotation or aliases.
struct FrameValues {
  Rect rect;
  bool rotated = false;
  Vec2 offset;
  Size original;
  std::vector<std::string> aliases;
};

// On false the output may be partly filled: format 1, for instance, has already set the rectangle
// when the offset turns out unreadable. The caller skips the entry in that case.
bool readFrame(const ValueMap& frame, int format, FrameValues* out) {
  float a = 0, b = 0;
  switch (format) {
    case 0: {
      float x, y, w, h, ox, oy, ow, oh;
      if (!readNumber(frame, "x", &x) || !readNumber(frame, "y", &y) ||
          !readNumber(frame, "width", &w) || !readNumber(frame, "height", &h) ||
          !readNumber(frame, "offsetX", &ox) || !readNumber(frame, "offsetY", &oy) ||
          !readNumber(frame, "originalWidth", &ow) || !readNumber(frame, "originalHeight", &oh)) {
        return false;
      }
      out->rect = Rect(x, y, w, h);
      out->offset = Vec2(ox, oy);
      // Format 0 sizes may carry a minus sign, which is dropped: an originalWidth of -64 is taken
      // as 64.
      out->original = Size(std::fabs(ow), std::fabs(oh));
      return true;
    }
    case 1:
    case 2:
      if (!readRect(frame, "frame", &out->rect) || !readPair(frame, "offset", &a, &b)) return false;
      out->offset = Vec2(a, b);
      if (!readPair(frame, "sourceSize", &a, &b)) return false;
      out->original = Size(a, b);
      // Format 1 shares this code but has no rotation, so a "rotated" key in such a sheet is
      // ignored.
      out->rotated = format == 2 && readFlag(frame, "rotated");
      return true;
    case 3: {
      if (!readRect(frame, "textureRect", &out->rect) || !readPair(frame, "spriteOffset", &a, &b)) {
        return false;
      }
      out->offset = Vec2(a, b);
      if (!readPair(frame, "spriteSourceSize", &a, &b)) return false;
      out->original = Size(a, b);
      out->rotated = readFlag(frame, "textureRotated");
      // Aliases are optional: a missing or wrongly typed list, or an entry that is not text, is
      // passed over without failing the frame.
      auto aliases = frame.find("aliases");
      if (aliases != frame.end() && aliases->second.getType() == Value::Type::VECTOR) {
        for (const Value& alias : aliases->second.asValueVector()) {
          if (alias.getType() == Value::Type::STRING) out->aliases.push_back(alias.asString());
        }
      }
      return true;
    }
    default:
      return false;
  }
}

// A sheet without metadata or without a format entry is read as format 0. The number is not
// checked here; addFrames refuses those outside 0 to 3.
int formatOf(const ValueMap& dict) {
  const ValueMap* metadata = mapAt(dict, "metadata");
  if (metadata == nullptr) return 0;
  auto it = metadata->find("format");
  return it == metadata->end() ? 0 : it->second.asInt();
}

}  // namespace

// Creates the instance on first use, also after destroyInstance; code that must not bring it back
// to life uses existingInstance.
SpriteFrameCache* SpriteFrameCache::getInstance() {
  if (s_instance == nullptr) {
    s_instance = new SpriteFrameCache();
    s_instance->init();
  }
  return s_instance;
}

SpriteFrameCache* SpriteFrameCache::existingInstance() { return s_instance; }

void SpriteFrameCache::destroyInstance() {
  SpriteFrameCache* instance = s_instance;
  // Cleared before the release, so anything that runs during destruction and asks for the existing
  // instance gets null and not the object being destroyed.
  s_instance = nullptr;
  if (instance != nullptr) instance->release();
}

bool SpriteFrameCache::init() { return true; }

void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& name) {
  if (frame == nullptr) {
    log("SpriteFrameCache::addSpriteFrame: the sprite frame for \"%s\" is null", name.c_str());
    return;
  }
  // A real frame takes the name over from an alias. Were the alias left, removeSpriteFrameByName,
  // which looks at aliases first, would remove the frame it points to instead of this one.
  _aliases.erase(name);
  _frames.insert(name, frame);
}

std::string SpriteFrameCache::textureFileFor(const ValueMap& dict,
                                             const std::string& plistPath) const {
  const ValueMap* metadata = mapAt(dict, "metadata");
  if (metadata != nullptr) {
    auto it = metadata->find("textureFileName");
    if (it != metadata->end() && it->second.getType() == Value::Type::STRING &&
        !it->second.asString().empty()) {
      return FileUtils::getInstance()->fullPathFromRelativeFile(it->second.asString(), plistPath);
    }
  }
  const size_t dot = plistPath.find_last_of('.');
  const size_t slash = plistPath.find_last_of('/');
  // Only a dot after the last slash starts an extension. For "ui/a.b/sheet" the dot is at 4 and
  // the slash at 6, so the whole path is kept and gives "ui/a.b/sheet.png"; "ui/sheet.plist" gives
  // "ui/sheet.png".
  const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                               ? plistPath.substr(0, dot)
                               : plistPath;
  return stem + ".png";
}

void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist) {
  // The test uses the name exactly as given, not the full path, so two spellings of one path count
  // as two sheets.
  if (isSpriteFramesWithFileLoaded(plist)) return;
  const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(plist);
  if (fullPath.empty()) {
    log("SpriteFrameCache::addSpriteFramesWithFile: cannot find the sheet \"%s\"", plist.c_str());
    return;
  }
  const ValueMap dict = FileUtils::getInstance()->getValueMapFromFile(fullPath);
  // The full path is passed, so the image is looked for beside the sheet that was actually found.
  const std::string textureFile = textureFileFor(dict, fullPath);
  Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(textureFile);
  if (texture == nullptr) {
    log("SpriteFrameCache::addSpriteFramesWithFile: cannot load the image \"%s\" of \"%s\"",
        textureFile.c_str(), plist.c_str());
    return;
  }
  recordLoaded(plist, addFrames(dict, texture, plist));
}

void SpriteFrameCache::recordLoaded(const std::string& plist, std::vector<std::string> names) {
  // A sheet none of whose frames could be read is not loaded: a later call tries it again.
  if (!names.empty()) _loaded[plist] = std::move(names);
}

void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, Texture2D* texture) {
  if (texture == nullptr) {
    log("SpriteFrameCache::addSpriteFramesWithFile: the texture for \"%s\" is null", plist.c_str());
    return;
  }
  if (isSpriteFramesWithFileLoaded(plist)) return;
  const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(plist);
  if (fullPath.empty()) {
    log("SpriteFrameCache::addSpriteFramesWithFile: cannot find the sheet \"%s\"", plist.c_str());
    return;
  }
  _loaded[plist] =
      addFrames(FileUtils::getInstance()->getValueMapFromFile(fullPath), texture, plist);
}

void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist,
                                               const std::string& textureFileName) {
  Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(textureFileName);
  if (texture == nullptr) {
    log("SpriteFrameCache::addSpriteFramesWithFile: cannot load the image \"%s\" of \"%s\"",
        textureFileName.c_str(), plist.c_str());
    return;
  }
  // The loaded check and the reading of the sheet are left to the texture form.
  addSpriteFramesWithFile(plist, texture);
}

// Content has no file name to be remembered by, so nothing is recorded as loaded: a second call
// with the same text reads and adds the frames again.
void SpriteFrameCache::addSpriteFramesWithFileContent(const std::string& plistContent,
                                                      Texture2D* texture) {
  if (texture == nullptr) {
    log("SpriteFrameCache::addSpriteFramesWithFileContent: the texture is null");
    return;
  }
  const ValueMap dict = FileUtils::getInstance()->getValueMapFromData(
      plistContent.data(), static_cast<int>(plistContent.size()));
  addFrames(dict, texture, "<content>");
}

// Returns only names whose frames were really added; aliases are not among them. An empty result
// means there was no frames dictionary, an unknown format or no readable entry.
std::vector<std::string> SpriteFrameCache::addFrames(const ValueMap& dict, Texture2D* texture,
                                                     const std::string& source) {
  std::vector<std::string> added;
  const ValueMap* frames = mapAt(dict, "frames");
  if (frames == nullptr) {
    log("SpriteFrameCache: the sheet \"%s\" has no frames dictionary", source.c_str());
    return added;
  }
  const int format = formatOf(dict);
  if (format < 0 || format > 3) {
    log("SpriteFrameCache: the sheet \"%s\" has the unknown format %d", source.c_str(), format);
    return added;
  }
  for (const auto& entry : *frames) {
    FrameValues values;
    // The type is tested first because the entry may be read as a map only if it is one. Negative
    // widths and heights are refused after decoding; zero is accepted.
    if (entry.second.getType() != Value::Type::MAP ||
        !readFrame(entry.second.asValueMap(), format, &values) || values.rect.size.width < 0 ||
        values.rect.size.height < 0) {
      log("SpriteFrameCache: cannot read the frame \"%s\" of \"%s\"", entry.first.c_str(),
          source.c_str());
      continue;
    }
    SpriteFrame* frame = SpriteFrame::createWithTexture(texture, values.rect, values.rotated,
                                                        values.offset, values.original);
    if (frame == nullptr) continue;
    addSpriteFrame(frame, entry.first);
    added.push_back(entry.first);
    for (const std::string& alias : values.aliases) {
      if (alias == entry.first) continue;
      // If the alias already points to another frame, the frame read last wins.
      _aliases[alias] = entry.first;
    }
  }
  return added;
}

bool SpriteFrameCache::isSpriteFramesWithFileLoaded(const std::string& plist) const {
  return _loaded.count(plist) != 0;
}

// The sheet file is read again too, so changes to its rectangles or names take effect. The frames
// are new objects; whoever holds an old frame keeps the old one and must look the name up again.
bool SpriteFrameCache::reloadTexture(const std::string& plist) {
  if (!isSpriteFramesWithFileLoaded(plist)) {
    log("SpriteFrameCache::reloadTexture: the sheet \"%s\" is not loaded", plist.c_str());
    return false;
  }
  const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(plist);
  const ValueMap dict = FileUtils::getInstance()->getValueMapFromFile(fullPath);
  const std::string textureFile = textureFileFor(dict, fullPath);
  TextureCache* textures = Director::getInstance()->getTextureCache();
  if (!textures->reloadTexture(textureFile)) return false;
  Texture2D* texture = textures->getTextureForKey(textureFile);
  if (texture == nullptr) return false;
  // Old frames go only after the image has been reloaded and found, so a failure above leaves the
  // present frames usable. They must go before the new ones are added, since removal works by name
  // and would take the new ones away.
  removeSpriteFramesFromFile(plist);
  recordLoaded(plist, addFrames(dict, texture, plist));
  return true;
}

// Frame names come before aliases. One step is enough for an alias, because addFrames lets aliases
// point to frame names and not to other aliases.
SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name) const {
  SpriteFrame* frame = _frames.at(name);
  if (frame == nullptr) {
    auto alias = _aliases.find(name);
    if (alias != _aliases.end()) frame = _frames.at(alias->second);
  }
  return frame;
}

// Removes a frame name together with whatever refers to it: aliases, which would otherwise lead to
// nothing, and the entries in the lists of loaded sheets. The name must not be a reference into
// these tables, as the entry holding it may be erased while it is still being compared.
void SpriteFrameCache::forgetName(const std::string& name) {
  _frames.erase(name);
  for (auto it = _aliases.begin(); it != _aliases.end();) {
    it = it->second == name ? _aliases.erase(it) : std::next(it);
  }
  // All sheets are searched because several may have added the same name. Within one list the
  // search stops at the first hit, since the names come from dictionary keys and occur once.
  for (auto it = _loaded.begin(); it != _loaded.end();) {
    auto& names = it->second;
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) {
        names.erase(names.begin() + static_cast<long>(i));
        break;
      }
    }
    // A sheet none of whose frames are left is no longer loaded.
    it = names.empty() ? _loaded.erase(it) : std::next(it);
  }
}

// Removing by alias removes the frame itself: if "b" is an alias of "a", removing "b" takes away
// "a" and all its other aliases.
void SpriteFrameCache::removeSpriteFrameByName(const std::string& name) {
  auto alias = _aliases.find(name);
  if (alias != _aliases.end()) {
    // Copied because forgetName erases the alias entry that holds this text.
    const std::string target = alias->second;
    forgetName(target);
  } else {
    forgetName(name);
  }
}

void SpriteFrameCache::removeSpriteFrames() {
  _frames.clear();
  _aliases.clear();
  _loaded.clear();
}

void SpriteFrameCache::removeFrames(const ValueMap& dict) {
  const ValueMap* frames = mapAt(dict, "frames");
  if (frames == nullptr) return;
  for (const auto& entry : *frames) {
    // Names without a frame in the cache are skipped, which also spares the search through aliases
    // and sheets.
    if (_frames.contains(entry.first)) forgetName(entry.first);
  }
}

void SpriteFrameCache::removeSpriteFramesFromFile(const std::string& plist) {
  const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(plist);
  if (fullPath.empty()) {
    log("SpriteFrameCache::removeSpriteFramesFromFile: cannot find the sheet \"%s\"",
        plist.c_str());
    return;
  }
  // The names to remove come from the file as it is now, not from the list recorded at loading.
  removeFrames(FileUtils::getInstance()->getValueMapFromFile(fullPath));
  // Needed when names are left in the record that the file no longer lists; if forgetName has
  // already dropped the sheet, this does nothing.
  _loaded.erase(plist);
}

void SpriteFrameCache::removeSpriteFramesFromFileContent(const std::string& plistContent) {
  removeFrames(FileUtils::getInstance()->getValueMapFromData(
      plistContent.data(), static_cast<int>(plistContent.size())));
}

void SpriteFrameCache::removeSpriteFramesFromTexture(Texture2D* texture) {
  if (texture == nullptr) {
    log("SpriteFrameCache::removeSpriteFramesFromTexture: the texture is null");
    return;
  }
  // Names are gathered first and forgotten afterwards, because forgetName erases from the map
  // being walked.
  std::vector<std::string> names;
  for (const auto& entry : _frames) {
    // For a frame made from a file name, this question can itself load the texture.
    if (entry.second->getTexture() == texture) names.push_back(entry.first);
  }
  for (const std::string& name : names) forgetName(name);
}

void SpriteFrameCache::removeUnusedSpriteFrames() {
  std::vector<std::string> names;
  for (const auto& entry : _frames) {
    // A count of one is the cache's own hold. The names are gathered first for the same reason as
    // in removeSpriteFramesFromTexture.
    if (entry.second->getReferenceCount() == 1) names.push_back(entry.first);
  }
  for (const std::string& name : names) forgetName(name);
}

}  // namespace gale
