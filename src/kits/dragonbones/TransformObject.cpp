/*
 * Resets a posed part to a blank state: identity poses, no links, and the matrix pointer back on
 * its own matrix.
 */
#include "kits/dragonbones/TransformObject.h"

namespace dragonBones {

void TransformObject::_onClear() {
  name.clear();
  globalTransformMatrix = &_globalTransformMatrix;
  _globalTransformMatrix.identity();
  global.identity();
  origin.identity();
  offset.identity();
  userData = nullptr;
  _armature = nullptr;
  _parent = nullptr;
}

}  // namespace dragonBones
