/*
 * Builds the nodes that show a map's objects from their parsed descriptions. TMXObjectGroup walks
 * the value maps of its group and makes a TMXObject from each. That object reads its fields,
 * converts its position with mapPoint and creates one node, a textured sprite for tile objects or
 * an outline for other shapes, whose constructor reads the fields back through the object's
 * getters. The object holds a reference to its node, and the group adds the same node as a child.
 */
#include "engine/2d/TMXObjectGroup.h"

#include <cmath>
#include <vector>

#include "engine/base/Log.h"
#include "engine/renderer/Texture2D.h"

namespace gale {

namespace {

// Returns a reference into the map, or to the shared null value when the key is absent, so the
// result must not outlive the map.
const Value& entry(const ValueMap& map, const char* key) {
  auto it = map.find(key);
  return it != map.end() ? it->second : Value::Null;
}

// The map's space of a point given in the file's pixels (y down from the map's top).
Vec2 mapPoint(float x, float y, TMXMapInfo* mapInfo, const Size& mapSize) {
  if (mapInfo != nullptr && mapInfo->getOrientation() == TMXOrientationIso) {
    // Isometric files measure both axes in tile heights along the map's diagonals.
    const Size tile = mapInfo->getTileSize();
    const Size tiles = mapInfo->getMapSize();
    // Guards the divisions below; without a tile height the point is treated as orthogonal.
    if (tile.height > 0) {
      const float column = x / tile.height;
      const float row = y / tile.height;
      // On a 10 x 10 map of 64 x 32 tiles, the point (32, 0) is column 1, row 0. That gives
      // screenX = 32 + 320 = 352 and screenY = 16, and after turning y upwards the result is (352,
      // 304).
      const float screenX = (column - row) * tile.width / 2 + tiles.height * tile.width / 2;
      const float screenY = (column + row) * tile.height / 2;
      return Vec2(screenX, (tiles.width + tiles.height) * tile.height / 2 - screenY);
    }
  }
  return Vec2(x, mapSize.height - y);
}

}  // namespace

// ---- TMXObject --------------------------------------------------------------------------------

TMXObject::TMXObject(ValueMap objectInfo, TMXMapInfo* mapInfo, const Size& mapSize,
                     const Color3B& color) {
  _id = entry(objectInfo, "id").asInt();
  _name = entry(objectInfo, "name").asString();
  _typeName = entry(objectInfo, "type").asString();
  _size = Size(entry(objectInfo, "width").asFloat(), entry(objectInfo, "height").asFloat());
  // The flip flags stay in the GID; TMXObjectImage reads them, and the test for an image below
  // masks them off.
  _gid = entry(objectInfo, "gid").asUnsignedInt();
  _rotation = entry(objectInfo, "rotation").asFloat();
  const Value& visible = entry(objectInfo, "visible");
  // An object without the key is visible.
  _visible = visible.isNull() || visible.asBool();
  const Value& shape = entry(objectInfo, "shape");
  // A description without a shape is an image when it has a GID and a rectangle otherwise.
  _type = shape.isNull() ? ((_gid & kTMXFlippedMask) != 0 ? TMXObjectTypeImage : TMXObjectTypeRect)
                         : shape.asInt();
  const Value& properties = entry(objectInfo, "properties");
  if (properties.getType() == Value::Type::MAP) _properties = properties.asValueMap();
  const Value& points = entry(objectInfo, "points");
  if (points.getType() == Value::Type::VECTOR) _points = points.asValueVector();
  if (!std::isfinite(_rotation)) _rotation = 0;
  _offset = mapPoint(entry(objectInfo, "x").asFloat(), entry(objectInfo, "y").asFloat(), mapInfo,
                     mapSize);

  // The node's constructor calls back into this object for type, GID, size, position, rotation and
  // points, so those fields must all be set before this step.
  if (_type == TMXObjectTypeImage) {
    _node = new TMXObjectImage(this, mapInfo);
  } else {
    _node = new TMXObjectShape(this, mapInfo, color);
  }
  _node->setVisible(_visible);
}

TMXObject::~TMXObject() {
  // Gives up the reference from new; a node that is still a child of the group lives on there.
  if (_node != nullptr) _node->release();
}

Value TMXObject::getProperty(const std::string& name) const {
  auto it = _properties.find(name);
  return it != _properties.end() ? it->second : Value();
}

// ---- TMXObjectImage ---------------------------------------------------------------------------

TMXObjectImage::TMXObjectImage(TMXObject* object, TMXMapInfo* mapInfo) {
  TMXTilesetInfo* tileset =
      object != nullptr && mapInfo != nullptr ? mapInfo->tilesetForGID(object->getGid()) : nullptr;
  Texture2D* texture = tileset != nullptr ? tileset->loadTexture() : nullptr;
  // A texture is only present when a tileset was found, so the tileset can be used without another
  // check.
  const Rect rect = texture != nullptr && tileset->covers(object->getGid())
                        ? tileset->getRectForGID(object->getGid())
                        : Rect::ZERO;
  if (rect.size.width <= 0 || !initWithTexture(texture, rect)) {
    if (object != nullptr && object->getGid() != 0)
      log("TMXObjectImage: no tile for GID %u", object->getGid() & kTMXFlippedMask);
    // An object whose tile cannot be found still becomes a valid, empty sprite, so the group can
    // add it like the others. GID 0 is not logged.
    init();
  }
  // The object's position marks the bottom left corner of the image, and rotation turns about that
  // corner.
  setAnchorPoint(Vec2::ZERO);
  if (object == nullptr) return;
  setPosition(object->getOffset());
  setRotation(object->getObjectRotation());
  const Size size = object->getObjectSize();
  if (rect.size.width > 0 && rect.size.height > 0 && size.width > 0 && size.height > 0) {
    // The image is stretched to the object's size: a 32 x 32 tile on a 64 x 48 object is scaled by
    // 2 and 1.5. An object without a size keeps the tile's own.
    setScaleX(size.width / rect.size.width);
    setScaleY(size.height / rect.size.height);
  }
  setFlippedX((object->getGid() & kTMXTileHorizontalFlag) != 0);
  setFlippedY((object->getGid() & kTMXTileVerticalFlag) != 0);
}

// ---- TMXObjectShape ---------------------------------------------------------------------------

TMXObjectShape::TMXObjectShape(TMXObject* object, TMXMapInfo* /*mapInfo*/, const Color3B& color)
    : DrawNode(2) {
  if (object == nullptr) return;
  setPosition(object->getOffset());
  setRotation(object->getObjectRotation());
  const Color4F outline(color);
  const Size size = object->getObjectSize();
  std::vector<Vec2> points;
  switch (object->getType()) {
    case TMXObjectTypeEllipse: {
      constexpr int kSegments = 32;
      // Shapes hang below the object's position, because y grows downwards in the file and upwards
      // in the node. For a size of 40 x 20 the centre is (20, -10), and the points run from (40,
      // -10) through (20, 0) and on around.
      const Vec2 centre(size.width / 2, -size.height / 2);
      for (int i = 0; i < kSegments; ++i) {
        const float angle = 2 * static_cast<float>(M_PI) * static_cast<float>(i) / kSegments;
        points.emplace_back(centre.x + std::cos(angle) * size.width / 2,
                            centre.y + std::sin(angle) * size.height / 2);
      }
      drawPoly(points.data(), static_cast<unsigned int>(points.size()), true, outline);
      break;
    }
    case TMXObjectTypePolygon:
    case TMXObjectTypePolyline: {
      for (const Value& point : object->getPoints()) {
        if (point.getType() != Value::Type::MAP) continue;
        const ValueMap& xy = point.asValueMap();
        points.emplace_back(entry(xy, "x").asFloat(), -entry(xy, "y").asFloat());
      }
      // A single point makes no line, so nothing is drawn. Polygons and polylines differ only in
      // whether the last point is joined to the first.
      if (points.size() >= 2) {
        drawPoly(points.data(), static_cast<unsigned int>(points.size()),
                 object->getType() == TMXObjectTypePolygon, outline);
      }
      break;
    }
    case TMXObjectTypePoint:
      drawDot(Vec2::ZERO, 2, outline);
      break;
    default:
      drawRect(Vec2::ZERO, Vec2(size.width, -size.height), outline);
      break;
  }
}

// ---- TMXObjectGroup ---------------------------------------------------------------------------

TMXObjectGroup::TMXObjectGroup(TMXObjectGroupInfo* groupInfo, TMXMapInfo* mapInfo) {
  if (groupInfo == nullptr) return;
  _groupName = groupInfo->_name;
  _positionOffset = groupInfo->_offset;
  _properties = groupInfo->getProperties();
  setPosition(_positionOffset);
  setVisible(groupInfo->_visible);
  setOpacity(groupInfo->_opacity);
  // Lets the group's opacity carry through to the object nodes, which set none of their own.
  setCascadeOpacityEnabled(true);
  Size mapSize;
  if (mapInfo != nullptr) {
    // The map's size in pixels, which mapPoint needs to turn y around: on a map 320 high, y = 40
    // in the file becomes 280.
    mapSize = Size(mapInfo->getMapSize().width * mapInfo->getTileSize().width,
                   mapInfo->getMapSize().height * mapInfo->getTileSize().height);
  }
  int order = 0;
  for (const Value& info : groupInfo->_objects) {
    if (info.getType() != Value::Type::MAP) continue;
    auto* object = new TMXObject(info.asValueMap(), mapInfo, mapSize, groupInfo->_color);
    _objects.pushBack(object);
    // The rising z-order keeps the objects stacked as they are listed. Entries that are not maps
    // are skipped without using up a number.
    addChild(object->getNode(), order++);
    // _objects keeps the object from here on, so the reference from new is dropped.
    object->release();
  }
}

Value TMXObjectGroup::getProperty(const std::string& name) const {
  auto it = _properties.find(name);
  return it != _properties.end() ? it->second : Value();
}

TMXObject* TMXObjectGroup::getObject(const std::string& name) const {
  for (TMXObject* object : _objects) {
    // When several objects share a name, the first one listed is returned. The pointer is borrowed
    // from the group.
    if (object->getObjectName() == name) return object;
  }
  return nullptr;
}

std::string TMXObjectGroup::getDescription() const {
  return "<TMXObjectGroup | name = " + _groupName + ">";
}

}  // namespace gale
