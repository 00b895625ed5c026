#pragma once

// An IK constraint of a skeleton: one bone turned to point at a target bone, or a parent and
// child bent so the child's tip reaches it, by the constraint's mix.
struct spBone;
struct spIkConstraintData;

struct spIkConstraint {
  spIkConstraintData* data = nullptr;
  int bonesCount = 0;
  spBone** bones = nullptr;
  spBone* target = nullptr;
  int bendDirection = 1;
  float mix = 1;
};

// What a solve could not do as asked (bit flags); the pose stays finite whatever it meets.
enum spIkProblem {
  SP_IK_SOLVED = 0,
  SP_IK_NOT_FINITE = 1,       // an infinite or NaN value: the bones keep their own pose
  SP_IK_ZERO_SCALE = 2,       // a frame without area: the chain is only pointed, not bent
  SP_IK_ZERO_LENGTH = 4,      // a bone of no length: the chain is only pointed, not bent
  SP_IK_TARGET_AT_ORIGIN = 8  // no direction to the target
};

// Applies the constraint; each kind of problem is logged once per constraint of the data.
void spIkConstraint_apply(spIkConstraint* self);
// Points `bone` at the target position (skeleton space), by `alpha`.
int spIkConstraint_apply1(spBone* bone, float targetX, float targetY, float alpha);
// Bends `parent` and `child` (a direct child) so the child's tip reaches the target when it
// can, by `alpha`; `bendDirection` > 0 bends the child counter-clockwise from the parent.
// The solve works in the frame the parent's local values are in; the parent's shear is reset.
int spIkConstraint_apply2(spBone* parent, spBone* child, float targetX, float targetY,
                          int bendDirection, float alpha);
