/*
 * Builds a node tree from a parsed map description. All create and init functions follow one path:
 * a temporary TMXMapInfo parses the text, buildWithMapInfo turns its layers and object groups into
 * child nodes in document order, and the description is released again. Sizes, orientation,
 * properties and tile properties are copied into the map first, so the later lookups work from the
 * map's own fields and children.
 */
#include "engine/2d/TMXTiledMap.h"

#include "engine/2d/TMXLayer.h"
#include "engine/2d/TMXObjectGroup.h"
#include "engine/base/Log.h"

namespace gale {

namespace {

// The tileset that covers the layer's tiles (the last one that covers any of them), else the
// first tileset; null for a map without tilesets.
TMXTilesetInfo* tilesetForLayer(TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo) {
  const Vector<TMXTilesetInfo*>& tilesets = mapInfo->getTilesets();
  for (auto it = tilesets.rbegin(); it != tilesets.rend(); ++it) {
    TMXTilesetInfo* tileset = *it;
    // Without a tile count or an image size the tileset would cover nothing, so its image has to
    // be loaded before the cells are compared.
    if (tileset->tileCount() == 0) tileset->loadTexture();  // the image tells its size
    // An empty cell never matches, because GID 0 lies below every valid first GID. A layer with no
    // placed tile therefore falls through to the first tileset.
    for (uint32_t tile : layerInfo->_tiles) {
      if (tileset->covers(tile)) return tileset;
    }
  }
  return tilesets.empty() ? nullptr : tilesets.front();
}

}  // namespace

TMXTiledMap* TMXTiledMap::create(const std::string& tmxFile) {
  auto* map = new TMXTiledMap();
  // A failed init gives up the only reference, which destroys the half-made map; on success that
  // reference goes to the autorelease pool, and the caller must retain the map to keep it.
  if (!map->initWithTMXFile(tmxFile)) {
    map->release();
    return nullptr;
  }
  map->autorelease();
  return map;
}

TMXTiledMap* TMXTiledMap::createWithXML(const std::string& tmxString,
                                        const std::string& resourcePath) {
  auto* map = new TMXTiledMap();
  if (!map->initWithXML(tmxString, resourcePath)) {
    map->release();
    return nullptr;
  }
  map->autorelease();
  return map;
}

bool TMXTiledMap::initWithTMXFile(const std::string& tmxFile) {
  if (tmxFile.empty()) {
    log("TMXTiledMap::initWithTMXFile: no file name");
    return false;
  }
  auto* mapInfo = new TMXMapInfo();
  // The && keeps a failed parse from touching this node: its present children and sizes are
  // replaced only once the whole description was read.
  const bool ok = mapInfo->initWithTMXFile(tmxFile) && buildWithMapInfo(mapInfo);
  if (ok) _resourceFile = tmxFile;
  mapInfo->release();
  return ok;
}

bool TMXTiledMap::initWithXML(const std::string& tmxString, const std::string& resourcePath) {
  auto* mapInfo = new TMXMapInfo();
  const bool ok =
      mapInfo->initWithXML(tmxString, resourcePath, nullptr) && buildWithMapInfo(mapInfo);
  mapInfo->release();
  return ok;
}

bool TMXTiledMap::initWithXML(const std::string& tmxString,
                              const std::map<std::string, std::string>& tsxMap,
                              const Map<std::string, Texture2D*>& textures) {
  auto* mapInfo = new TMXMapInfo();
  const bool ok = mapInfo->initWithXML(tmxString, &tsxMap, &textures) && buildWithMapInfo(mapInfo);
  mapInfo->release();
  return ok;
}

bool TMXTiledMap::buildWithMapInfo(TMXMapInfo* mapInfo) {
  // Drops what an earlier init built. A failure after this point does not bring it back, and the
  // fields copied below then already hold the new map's values.
  removeAllChildrenWithCleanup(true);
  _objectGroups.clear();
  _mapSize = mapInfo->getMapSize();
  _tileSize = mapInfo->getTileSize();
  _mapOrientation = mapInfo->getOrientation();
  _properties = mapInfo->getProperties();
  _tileProperties = mapInfo->getTileProperties();
  // Cells are counted over all layers before any node is made, so a map that is too large is
  // refused without the cost of building it.
  int64_t placed = 0;
  for (Ref* child : mapInfo->getAllChildren()) {
    if (auto* layerInfo = dynamic_cast<TMXLayerInfo*>(child)) placed += layerInfo->placedTiles();
  }
  if (placed > kTMXMaxDrawnTiles) {
    log("TMXTiledMap: the map's layers place %lld tiles; at most %lld are drawn",
        static_cast<long long>(placed), static_cast<long long>(kTMXMaxDrawnTiles));
    return false;
  }
  // Holds the finished nodes until every one could be built; they become children only after the
  // loop, so a layer that fails never leaves a partly filled map.
  Vector<Ref*> built;
  for (Ref* child : mapInfo->getAllChildren()) {
    if (auto* layerInfo = dynamic_cast<TMXLayerInfo*>(child)) {
      TMXTilesetInfo* tileset = tilesetForLayer(layerInfo, mapInfo);
      // Set only for a tileset made here. One that belongs to the description must not be released
      // by this function.
      TMXTilesetInfo* empty = nullptr;
      if (tileset == nullptr) tileset = empty = new TMXTilesetInfo();
      TMXLayer* layer = TMXLayer::create(tileset, layerInfo, mapInfo);
      if (empty != nullptr) empty->release();
      if (layer == nullptr) {
        log("TMXTiledMap: cannot build layer \"%s\"", layerInfo->_name.c_str());
        removeAllChildrenWithCleanup(true);
        _objectGroups.clear();
        return false;
      }
      built.pushBack(layer);
    } else if (auto* groupInfo = dynamic_cast<TMXObjectGroupInfo*>(child)) {
      auto* group = new TMXObjectGroup(groupInfo, mapInfo);
      built.pushBack(group);
      _objectGroups.pushBack(group);
      group->release();
    }
  }
  int order = 0;
  for (Ref* child : built) {
    auto* node = static_cast<Node*>(child);
    // The same number is z order and tag: a layer, an object group and a second layer get 0, 1 and
    // 2.
    addChild(node, order, order);
    ++order;
  }
  // The map size is in tiles: 10 by 5 tiles of 32 by 32 give a content size of 320 by 160,
  // whatever the orientation.
  setContentSize(Size(_mapSize.width * _tileSize.width, _mapSize.height * _tileSize.height));
  return true;
}

TMXLayer* TMXTiledMap::getLayer(const std::string& layerName) const {
  for (Node* child : getChildren()) {
    auto* layer = dynamic_cast<TMXLayer*>(child);
    if (layer != nullptr && layer->getLayerName() == layerName) return layer;
  }
  return nullptr;
}

TMXObjectGroup* TMXTiledMap::getObjectGroup(const std::string& groupName) const {
  for (TMXObjectGroup* group : _objectGroups) {
    if (group->getGroupName() == groupName) return group;
  }
  return nullptr;
}

int TMXTiledMap::getLayerNum() const {
  int count = 0;
  for (Node* child : getChildren()) {
    if (dynamic_cast<TMXLayer*>(child) != nullptr) ++count;
  }
  return count;
}

Value TMXTiledMap::getProperty(const std::string& propertyName) const {
  auto it = _properties.find(propertyName);
  return it != _properties.end() ? it->second : Value();
}

// The pointer given out leads into the map's own table, so writing through it changes the map, and
// it must not be used after a rebuild. The GID is looked up as it stands, so flip flags have to be
// removed first; `value` may be null to ask only whether there are properties.
bool TMXTiledMap::getPropertiesForGID(int gid, Value** value) {
  auto it = _tileProperties.find(gid);
  if (it == _tileProperties.end()) return false;
  if (value != nullptr) *value = &it->second;
  return true;
}

Value TMXTiledMap::getPropertiesForGID(int gid) const {
  auto it = _tileProperties.find(gid);
  return it != _tileProperties.end() ? it->second : Value();
}

std::string TMXTiledMap::getDescription() const {
  return "<TMXTiledMap | tag = " + std::to_string(getTag()) + ">";
}

}  // namespace gale
