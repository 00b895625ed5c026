/*
 * Computes one bone's pose and answers questions about its place in the armature. `_update` folds
 * the setup, animation and offset poses into a local transform, composes it under the parent's
 * matrix, then lets inverse kinematics turn the result. It reads the global poses of the parent
 * and the IK target as they stand, so those must be up to date first. `global` and
 * `_globalTransformMatrix` hold the same pose in two forms and change together. Child bones and
 * slots are not stored here but found by scanning the armature's lists.
 */
#include "kits/dragonbones/Bone.h"

#include <cmath>

#include "kits/dragonbones/AnimationCache.h"
#include "kits/dragonbones/Armature.h"
#include "kits/dragonbones/Slot.h"

namespace dragonBones {

void Bone::_onClear() {
  TransformObject::_onClear();
  inheritTranslation = inheritRotation = inheritScale = inheritReflection = true;
  length = 0.0f;
  _animationPose.identity();
  _boneData = nullptr;
  _ik = nullptr;
  _ikChain = _ikChainIndex = 0;
  _ikBendPositive = true;
  _ikWeight = 1.0f;
  _visible = true;
  _transformDirty = 2;
}

bool Bone::contains(const TransformObject* child) const {
  if (child == nullptr || child == this) return false;
  for (const Bone* parent = child->getParent(); parent != nullptr; parent = parent->getParent()) {
    if (parent == this) return true;
  }
  return false;
}

void Bone::setVisible(bool value) {
  if (_visible == value) return;
  _visible = value;
  if (_armature == nullptr) return;
  for (Slot* slot : _armature->getSlots()) {
    if (slot->getParent() == this) slot->_updateVisible();
  }
}

std::vector<Bone*> Bone::getBones() const {
  std::vector<Bone*> out;
  if (_armature == nullptr) return out;
  for (Bone* bone : _armature->getBones()) {
    if (bone->getParent() == this) out.push_back(bone);
  }
  return out;
}

std::vector<Slot*> Bone::getSlots() const {
  std::vector<Slot*> out;
  if (_armature == nullptr) return out;
  for (Slot* slot : _armature->getSlots()) {
    if (slot->getParent() == this) out.push_back(slot);
  }
  return out;
}

void Bone::_setArmature(Armature* armature) {
  if (_armature == armature) return;
  // Collected before `_armature` changes, because both getters scan the current armature; after
  // the switch they would search the new one and miss the children.
  const std::vector<Bone*> bones = getBones();
  const std::vector<Slot*> slots = getSlots();
  if (_armature != nullptr) _armature->_removeBoneFromList(this);
  _armature = armature;
  if (_armature != nullptr) _armature->_addBoneToList(this);
  for (Bone* bone : bones) bone->_setArmature(armature);
  for (Slot* slot : slots) slot->_setArmature(armature);
}

void Bone::_setIK(Bone* target, unsigned int chain, unsigned int chainIndex, bool bendPositive,
                  float weight) {
  _ik = target;
  _ikChain = chain;
  _ikChainIndex = chainIndex;
  _ikBendPositive = bendPositive;
  _ikWeight = weight;
}

Transform Bone::localPose() const {
  Transform local = origin;
  local.x += _animationPose.x + offset.x;
  local.y += _animationPose.y + offset.y;
  local.skewX += _animationPose.skewX + offset.skewX;
  local.skewY += _animationPose.skewY + offset.skewY;
  // Scales multiply while the other channels add: a setup scale of 2 under an animation scale of
  // 1.5 and an offset of 1 gives 3.
  local.scaleX *= _animationPose.scaleX * offset.scaleX;
  local.scaleY *= _animationPose.scaleY * offset.scaleY;
  return local;
}

Matrix Bone::inheritedAxes(const Matrix& p) const {
  Matrix axes;
  axes.a = p.a;
  axes.b = p.b;
  axes.c = p.c;
  axes.d = p.d;
  if (inheritRotation && inheritScale && inheritReflection) return axes;
  // Split off the mirror: flipping the x axis of a mirrored matrix leaves a turn, a shear and two
  // scales.
  const bool mirrored = p.a * p.d - p.b * p.c < 0.0f;
  if (mirrored) {
    axes.a = -axes.a;
    axes.b = -axes.b;
  }
  const float lengthX = std::sqrt(axes.a * axes.a + axes.b * axes.b);
  const float lengthY = std::sqrt(axes.c * axes.c + axes.d * axes.d);
  if (!inheritRotation) {
    axes.a = lengthX;
    axes.b = 0.0f;
    axes.c = 0.0f;
    axes.d = lengthY;
  }
  if (!inheritScale) {
    // A unit x axis in the parent's turn (the armature's when that axis has no length) and a y
    // axis square to it: the parent's shear goes with its scales.
    if (lengthX > 0.0f) {
      // For a = 0, b = 2, c = -3, d = 0 the x axis becomes (0, 1) and the y axis below (-1, 0):
      // the quarter turn stays, the lengths go.
      axes.a /= lengthX;
      axes.b /= lengthX;
    } else {
      axes.a = 1.0f;
      axes.b = 0.0f;
    }
    axes.c = -axes.b;
    axes.d = axes.a;
  }
  // The mirror goes back on last, so it survives the steps above: a = -2, d = 1 without rotation
  // is flipped to 2, kept as 2, then returned to -2.
  if (mirrored && inheritReflection) {
    axes.a = -axes.a;
    axes.b = -axes.b;
  }
  return axes;
}

void Bone::computeGlobal(const Transform& local) {
  Matrix& matrix = _globalTransformMatrix;
  local.toMatrix(matrix);
  if (_parent == nullptr) {
    global = local;
    return;
  }
  const Matrix& parentMatrix = _parent->getGlobalMatrix();
  Matrix composed = inheritedAxes(parentMatrix);
  composed.concat(matrix);
  if (inheritTranslation) {
    const Point at = parentMatrix.transformPoint(local.x, local.y);
    composed.tx = at.x;
    composed.ty = at.y;
  } else {
    composed.tx = local.x;
    composed.ty = local.y;
  }
  // `matrix` refers to `_globalTransformMatrix`, which held just the local pose until here.
  matrix = composed;
  global.fromMatrix(matrix);
}

void Bone::rotateGlobal(float radians) {
  if (radians == 0.0f) return;
  global.skewX += radians;
  global.skewY += radians;
  global.toMatrix(_globalTransformMatrix);
}

void Bone::aimAt(const Point& target, float weight) {
  float angle = std::atan2(target.y - global.y, target.x - global.x);
  // With a negative scaleX the bone's visible direction is opposite to its skewY angle, so the aim
  // is half a turn further.
  if (global.scaleX < 0.0f) angle += Transform::PI;
  // The difference is normalised before weighting, so a partial weight goes part of the short way
  // round.
  rotateGlobal(Transform::normalizeRadian(angle - global.skewY) * weight);
}

void Bone::solveTwoBones(Bone* child, const Point& target) {
  // A lower bone that does not inherit translation stands at its own place in armature space:
  // no turn of this bone moves the joint, so there is nothing to bend, and the lower bone's own
  // aim does the reaching.
  if (!child->inheritTranslation) return;
  const Transform childLocal = child->localPose();
  const Point joint = _globalTransformMatrix.transformPoint(childLocal.x, childLocal.y);
  const float ax = joint.x - global.x, ay = joint.y - global.y;
  const float upper = std::sqrt(ax * ax + ay * ay);
  // The lower bone's length as it will stand: its own scale, and this bone's axes only as far as
  // it inherits them.
  Matrix childAxes = child->inheritedAxes(_globalTransformMatrix);
  Matrix childMatrix;
  childLocal.toMatrix(childMatrix);
  childAxes.concat(childMatrix);
  const float lower =
      child->length * std::sqrt(childAxes.a * childAxes.a + childAxes.b * childAxes.b);
  const float tx = target.x - global.x, ty = target.y - global.y;
  const float distance = std::sqrt(tx * tx + ty * ty);
  if (upper <= 0.0f || distance <= 0.0f) return;
  // Law of cosines for the angle at this bone: upper 3, lower 4 and distance 5 give (9 + 25 - 16)
  // / 30 = 0.6.
  float cosine = (upper * upper + distance * distance - lower * lower) / (2.0f * upper * distance);
  // A target out of reach leaves the range of acos: lengths 1 and 1 at distance 3 give 1.5,
  // clamped to 1, so the bend is 0 and the chain points straight at the target.
  cosine = std::fmax(-1.0f, std::fmin(1.0f, cosine));
  const float bend = std::acos(cosine);
  const float toTarget = std::atan2(ty, tx);
  const float wanted = _ikBendPositive ? toTarget - bend : toTarget + bend;
  const float current = std::atan2(ay, ax);
  rotateGlobal(Transform::normalizeRadian(wanted - current) * _ikWeight);
}

void Bone::_update() {
  computeGlobal(localPose());
  if (_ik != nullptr && _armature != nullptr) {
    const Point target{_ik->global.x, _ik->global.y};
    if (_ikChainIndex == 0) {
      aimAt(target, _ikWeight);
    } else {
      for (Bone* bone : _armature->getBones()) {
        // The lower bone of the chain is the child with the same target and index 0; its own
        // update later aims it from the moved joint.
        if (bone->getParent() == this && bone->getIK() == _ik && bone->getIKChainIndex() == 0) {
          solveTwoBones(bone, target);
          break;
        }
      }
    }
  }
  _transformDirty = 0;
}

void Bone::_restorePose(const CachedBonePose& pose) {
  global = pose.global;
  _globalTransformMatrix = pose.matrix;
  _transformDirty = 0;
}

void Bone::_recordPose(CachedBonePose& pose) const {
  pose.global = global;
  pose.matrix = _globalTransformMatrix;
}

}  // namespace dragonBones
