#pragma once

#include <string>

#include "kits/dragonbones/BaseObject.h"
#include "kits/dragonbones/Geometry.h"

namespace dragonBones {

class Armature;
class Bone;

// A posed part of an armature: its setup pose (origin), a pose added on top by the program
// (offset: translations and skews add, scales multiply), and the result in armature space
// (global, and the matrix the kit draws with).
class TransformObject : public BaseObject {
 public:
  std::string name;
  // Points at the object's own matrix unless a program points it elsewhere; the kit computes
  // and draws with the object's own matrix either way.
  Matrix* globalTransformMatrix = &_globalTransformMatrix;
  Transform global;
  Transform origin;
  Transform offset;
  void* userData = nullptr;

  Armature* getArmature() const { return _armature; }
  Bone* getParent() const { return _parent; }
  const Matrix& getGlobalMatrix() const { return _globalTransformMatrix; }

  virtual void _setArmature(Armature* armature) { _armature = armature; }
  virtual void _setParent(Bone* parent) { _parent = parent; }

 protected:
  TransformObject() = default;
  void _onClear() override;

  Armature* _armature = nullptr;
  Bone* _parent = nullptr;
  Matrix _globalTransformMatrix;
};

}  // namespace dragonBones
