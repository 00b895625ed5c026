#pragma once

// A path constraint of a skeleton: its bones are placed along (and turned with) the path
// attachment of the target slot.
#include <vector>

struct spBone;
struct spSlot;
struct spPathConstraintData;
struct spPathAttachment;

struct spPathConstraint {
  spPathConstraintData* data = nullptr;
  int bonesCount = 0;
  spBone** bones = nullptr;
  spSlot* target = nullptr;
  float position = 0, spacing = 0, rotateMix = 1, translateMix = 1;
  // Working space of apply, kept between updates.
  std::vector<float> spaces, lengths, positions, world, curves, segments;
};

// Does nothing unless the target slot shows a path and a mix is above 0.
void spPathConstraint_apply(spPathConstraint* self);
