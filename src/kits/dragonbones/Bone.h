#pragma once

#include <vector>

#include "kits/dragonbones/TransformObject.h"

namespace dragonBones {

class BoneData;
class Slot;
struct CachedBonePose;

// What the animation's states gave a bone in one advance: the weighted sum of their offsets
// (scale as the sum of weight x (scale - 1)) and the weight budget they share.
struct BoneBlend {
  Transform sum;
  bool reached = false;  // by a state yet
  int layer = 0;
  float layerWeight = 0.0f;
  float leftWeight = 1.0f;

  void reset() {
    sum = Transform();
    sum.scaleX = sum.scaleY = 0.0f;
    reached = false;
  }
};

// A bone: its pose in armature space is its setup pose, plus the animations' pose, plus the
// offset, composed under its parent's; inverse kinematics may then turn it towards a target.
//
// A bone may inherit only part of its parent's pose. Its origin is placed by the parent's whole
// matrix when it inherits translation, else it is its local position in armature space. Its axes
// take, of the parent's axes, the turn when it inherits rotation, the lengths when it inherits
// scale, the shear only when it inherits both, and the mirror when it inherits reflection. A
// mirrored parent is read as its unmirrored axes with the x axis flipped (as a character turned
// round by a negative scaleX), so a bone that keeps reflection but not rotation is flipped left
// to right.
class Bone : public TransformObject {
  DRAGONBONES_TYPE_INDEX(Bone)

 public:
  Bone() = default;
  ~Bone() override {
    _clearing = true;
    Bone::_onClear();
  }

  bool inheritTranslation = true;
  bool inheritRotation = true;
  bool inheritScale = true;
  bool inheritReflection = true;
  float length = 0.0f;

  Bone* getIK() const { return _ik; }
  unsigned int getIKChain() const { return _ikChain; }
  unsigned int getIKChainIndex() const { return _ikChainIndex; }
  // Whether this bone is a proper ancestor of `child`.
  bool contains(const TransformObject* child) const;
  bool getVisible() const { return _visible; }
  // Shows or hides the displays of the slots this bone carries.
  void setVisible(bool value);
  // Recompute at the armature's next update.
  void invalidUpdate() { _transformDirty = 2; }
  int getTransformDirty() const { return _transformDirty; }
  // The bones and slots whose parent is this bone, in the armature's order.
  std::vector<Bone*> getBones() const;
  std::vector<Slot*> getSlots() const;
  // Moves the bone, with every bone and slot below it, from its armature into `armature`.
  void _setArmature(Armature* armature) override;

  // Set by the armature's animation at each update: relative to the setup pose.
  Transform _animationPose;
  // Blending of the animation's states in the current advance (see Animation).
  BoneBlend _blend;
  BoneData* _boneData = nullptr;
  void _setIK(Bone* target, unsigned int chain, unsigned int chainIndex, bool bendPositive,
              float weight);
  // Computes local and global poses (IK included); parents and IK targets come first.
  void _update();
  // The global pose from, or into, a cached frame.
  void _restorePose(const CachedBonePose& pose);
  void _recordPose(CachedBonePose& pose) const;

 protected:
  void _onClear() override;

 private:
  // The local pose: setup + animation + offset.
  Transform localPose() const;
  void computeGlobal(const Transform& local);
  // The parent's linear part (no translation) reduced to what this bone inherits.
  Matrix inheritedAxes(const Matrix& parent) const;
  // Turns the global pose by `radians` about its origin.
  void rotateGlobal(float radians);
  void aimAt(const Point& target, float weight);
  void solveTwoBones(Bone* child, const Point& target);

  Bone* _ik = nullptr;
  unsigned int _ikChain = 0;
  unsigned int _ikChainIndex = 0;
  bool _ikBendPositive = true;
  float _ikWeight = 1.0f;
  bool _visible = true;
  int _transformDirty = 2;
};

}  // namespace dragonBones
