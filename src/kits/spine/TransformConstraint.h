#pragma once

// A transform constraint of a skeleton: its bones take the target bone's rotation, position,
// scale and shear (world or local, absolute or relative), each by its mix.
struct spBone;
struct spTransformConstraintData;

struct spTransformConstraint {
  spTransformConstraintData* data = nullptr;
  int bonesCount = 0;
  spBone** bones = nullptr;
  spBone* target = nullptr;
  float rotateMix = 1, translateMix = 1, scaleMix = 1, shearMix = 1;
};

void spTransformConstraint_apply(spTransformConstraint* self);
