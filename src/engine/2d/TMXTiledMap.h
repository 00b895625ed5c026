#pragma once

#include <map>
#include <string>

#include "engine/2d/Node.h"
#include "engine/2d/TMXObjectGroup.h"
#include "engine/2d/TMXXMLParser.h"
#include "engine/base/Map.h"
#include "engine/base/Value.h"
#include "engine/base/Vector.h"

namespace gale {

class TMXLayer;

// A tile map shown as a node: a TMXLayer per layer and a TMXObjectGroup per object group of
// its description, in document order (the z order and the tag of each child are its place).
// Layers and groups are found by name; a layer whose tiles no tileset covers gets an empty
// tileset and shows nothing.
class TMXTiledMap : public Node {
 public:
  static TMXTiledMap* create(const std::string& tmxFile);
  static TMXTiledMap* createWithXML(const std::string& tmxString, const std::string& resourcePath);

  TMXTiledMap() = default;
  ~TMXTiledMap() override = default;

  bool initWithTMXFile(const std::string& tmxFile);
  bool initWithXML(const std::string& tmxString, const std::string& resourcePath);
  // TSX texts by source name, tileset images by name.
  bool initWithXML(const std::string& tmxString, const std::map<std::string, std::string>& tsxMap,
                   const Map<std::string, Texture2D*>& textures);

  // Null when no layer or group has that name.
  TMXLayer* getLayer(const std::string& layerName) const;
  TMXObjectGroup* getObjectGroup(const std::string& groupName) const;
  Vector<TMXObjectGroup*> getObjectGroups() const { return _objectGroups; }
  int getLayerNum() const;

  Value getProperty(const std::string& propertyName) const;
  // The GID's tile properties: a pointer to them through `value` and true, or false.
  bool getPropertiesForGID(int gid, Value** value);
  // A copy of them; an empty value when the GID has none.
  Value getPropertiesForGID(int gid) const;

  const Size& getMapSize() const { return _mapSize; }
  void setMapSize(const Size& size) { _mapSize = size; }
  const Size& getTileSize() const { return _tileSize; }
  void setTileSize(const Size& size) { _tileSize = size; }
  int getMapOrientation() const { return _mapOrientation; }
  void setMapOrientation(int orientation) { _mapOrientation = orientation; }
  const ValueMap& getProperties() const { return _properties; }
  void setProperties(const ValueMap& properties) { _properties = properties; }
  const std::string& getResourceFile() const { return _resourceFile; }

  std::string getDescription() const override;

 private:
  bool buildWithMapInfo(TMXMapInfo* mapInfo);

  Size _mapSize;
  Size _tileSize;
  int _mapOrientation = TMXOrientationOrtho;
  ValueMap _properties;
  ValueMapIntKey _tileProperties;
  Vector<TMXObjectGroup*> _objectGroups;
  std::string _resourceFile;
};

}  // namespace gale
