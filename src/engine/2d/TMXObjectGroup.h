#pragma once

#include <cstdint>
#include <string>

#include "engine/2d/DrawNode.h"
#include "engine/2d/Node.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/TMXXMLParser.h"
#include "engine/base/Value.h"
#include "engine/base/Vector.h"

namespace gale {

// One object of an object group, made from its value map (see TMXObjectGroupInfo). `mapSize`
// is the map's size in points (the file's y grows downwards from the map's top; the engine's
// grows upwards from its bottom). The object makes the node that shows it, and holds a
// reference on it: a TMXObjectImage for a tile object, else a TMXObjectShape outlined in
// `color`. A null map description counts as an orthogonal map with tiles of no size.
class TMXObject : public Ref {
 public:
  TMXObject(ValueMap objectInfo, TMXMapInfo* mapInfo, const Size& mapSize, const Color3B& color);
  ~TMXObject() override;

  int getType() const { return _type; }
  const std::string& getObjectName() const { return _name; }
  void setObjectName(std::string& name) { _name = name; }
  const std::string& getTypeName() const { return _typeName; }
  const Size& getObjectSize() const { return _size; }
  uint32_t getGid() const { return _gid; }
  int getId() const { return _id; }
  const ValueMap& getProperties() const { return _properties; }
  void setProperties(const ValueMap& properties) { _properties = properties; }
  Value getProperty(const std::string& name) const;
  bool getObjectVisible() const { return _visible; }
  float getObjectRotation() const { return _rotation; }
  // The object's origin in the map's space (y up): a tile object's bottom left, another
  // object's top left.
  Vec2 getOffset() const { return _offset; }
  const ValueVector& getPoints() const { return _points; }
  Node* getNode() const { return _node; }

 private:
  int _type = TMXObjectTypeRect;
  std::string _name;
  std::string _typeName;
  Size _size;
  uint32_t _gid = 0;
  int _id = 0;
  ValueMap _properties;
  bool _visible = true;
  float _rotation = 0;
  Vec2 _offset;
  ValueVector _points;
  Node* _node = nullptr;
};

// The sprite of a tile object: its tile from the map's tilesets, bottom left at the object's
// origin, scaled to the object's size, flipped as its GID's flags say. A null object or map
// description, or a tile no tileset shows, gives an empty sprite.
class TMXObjectImage : public Sprite {
 public:
  TMXObjectImage(TMXObject* object, TMXMapInfo* mapInfo);
};

// The outline of a shape object in the group's colour: rectangle, ellipse, polygon, polyline
// or point, drawn from the object's origin. A null object gives an empty draw node.
class TMXObjectShape : public DrawNode {
 public:
  TMXObjectShape(TMXObject* object, TMXMapInfo* mapInfo, const Color3B& color);
};

// An object group: a node holding its objects' nodes, placed at the group's offset. A null
// group description gives an empty group.
class TMXObjectGroup : public Node {
 public:
  TMXObjectGroup(TMXObjectGroupInfo* groupInfo, TMXMapInfo* mapInfo);
  ~TMXObjectGroup() override = default;

  const std::string& getGroupName() const { return _groupName; }
  void setGroupName(const std::string& name) { _groupName = name; }
  const Vec2& getPositionOffset() const { return _positionOffset; }
  void setPositionOffset(const Vec2& offset) { _positionOffset = offset; }
  const ValueMap& getProperties() const { return _properties; }
  ValueMap& getProperties() { return _properties; }
  void setProperties(const ValueMap& properties) { _properties = properties; }
  Value getProperty(const std::string& name) const;
  // The first object of that name; null when there is none.
  TMXObject* getObject(const std::string& name) const;
  const Vector<TMXObject*>& getObjects() const { return _objects; }
  std::string getDescription() const override;

 private:
  std::string _groupName;
  Vec2 _positionOffset;
  ValueMap _properties;
  Vector<TMXObject*> _objects;
};

}  // namespace gale
