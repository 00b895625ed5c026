#pragma once

// What the JSON and the binary skeleton readers share: the load error, array helpers, the
// checks and the finishing steps that turn read values into skeleton data.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kits/spine/Animation.h"
#include "kits/spine/SkeletonData.h"

struct spAtlas;
struct spAtlasRegion;

namespace spine_reading {

struct LoadError {
  std::string message;
};

[[noreturn]] void fail(const std::string& message);

template <typename T>
T* copyArray(const std::vector<T>& values) {
  T* out = new T[values.size() > 0 ? values.size() : 1];
  std::copy(values.begin(), values.end(), out);
  return out;
}

// The data's array becomes a copy of `list` (kept current so a failure frees what was made).
template <typename T>
void replace(T**& array, int& count, const std::vector<T*>& list) {
  delete[] array;
  array = copyArray(list);
  count = static_cast<int>(list.size());
}

// `index` within [0, count), else a failure naming `what`.
int checkIndex(long long index, int count, const char* what);

// The region of `path` in the atlas; null (with a log line) when the atlas lacks it.
spAtlasRegion* findRegion(spAtlas* atlas, const char* path);

// Completes a mesh: region UVs (two per vertex; any that is not a finite number becomes 0, with
// a log line), triangles (whole, in range) and the hull (a vertex count), then its page UVs.
void finishMesh(spMeshAttachment* mesh, const std::vector<float>& uvs,
                const std::vector<long long>& triangles, long long hullVertices);

// A linked mesh waiting for its parent: found after every skin is read, in the named skin
// (the default skin when `skin` is null) at the same slot.
struct LinkedMesh {
  spMeshAttachment* mesh;
  bool defaultSkin;
  std::string skin;
  int slotIndex;
  std::string parent;
};
void resolveLinkedMeshes(spSkeletonData* data, const std::vector<LinkedMesh>& links);

// Path positions and spacings are lengths (scaled) only in the modes that measure them so.
float pathPositionScale(const spPathConstraintData* d, float scale);
float pathSpacingScale(const spPathConstraintData* d, float scale);

// Checks a path's vertex count (three points per knot) and its lengths (one per knot); a length
// that is not a finite number takes the one before it (0 for the first), with a log line, so the
// lengths stay cumulative.
void checkPath(const spPathAttachment* path, std::vector<float>& lengths);

// An IK constraint bends one bone, or two where the second is the first one's own child (its
// solve works in the parent's frame); anything else fails, naming the constraint.
void checkIkBones(const spIkConstraintData* ik);

// Setup values that are not finite numbers (any bits in a binary float, a JSON number too large
// for a float or once scaled) take the value the field has when the file leaves it out, each with
// a log line naming the record, so poses and drawing stay finite. `scale` is the loader's: an
// attachment size left out is 32 before scaling.
void checkSetupValues(spBoneData* bone);
void checkSetupValues(spRegionAttachment* region, float scale);
void checkSetupValues(spMeshAttachment* mesh, float scale);
void checkSetupValues(spPointAttachment* point);
void checkSetupValues(spIkConstraintData* ik);
void checkSetupValues(spTransformConstraintData* constraint);
void checkSetupValues(spPathConstraintData* constraint);
void checkSetupValues(spEventData* event);
// Vertices (positions, or bone-relative positions and weights) that are not finite numbers
// become 0, the value of an entry that is not a number in JSON, with one log line per attachment.
void checkVertexValues(spVertexAttachment* attachment);

// Checks the size of a clipping attachment's polygon.
void checkClipping(const spClippingAttachment* clip);
// Logs that the end slot `end` names no slot: without one the clip lasts to the end of the draw
// order.
void reportMissingEndSlot(const spClippingAttachment* clip, const char* end);

// The slot order of a draw-order key from (slot, offset) pairs in slot order.
int* drawOrderFromOffsets(const std::vector<std::pair<int, long long>>& offsets, int slots);

// Deform key of `length` values with `keyed` placed at `start`; unweighted attachments key
// offsets from their setup vertices, so those are added.
float* deformKey(const spVertexAttachment* attachment, int length, long long start,
                 const std::vector<float>& keyed);

// Values per frame of deform keys for the attachment.
int deformLength(const spVertexAttachment* attachment);

// Deform and draw-order keys each hold a copy of a whole array (vertices, slots): their total
// is limited so a small file cannot ask for gigabytes.
class KeyBudget {
 public:
  void spend(long long values, const char* what);

 private:
  long long _spent = 0;
};

// Makes the span after `frame` the Bezier curve (cx1, cy1, cx2, cy2). Control points that are
// not finite make it linear; a time outside [0, 1] (the curve runs back in time) is kept as
// read. Either is logged, naming the animation.
void setBezier(spTimeline* t, int frame, const float control[4], const char* animation);

// Adds a timeline to the animation (before its frames are read: a failure frees it).
void addTimeline(spAnimation* animation, std::vector<spTimeline*>& timelines, spTimeline* t);
// Once its frames are read: key values that are not finite numbers (any bits in a binary float,
// a JSON number too large for a float) take the value of a key that does not give one, with one
// log line per timeline, so no pose becomes NaN; and the animation lasts at least until the
// timeline's last key.
void finishTimeline(const spSkeletonData* data, spAnimation* animation, spTimeline* t);

}  // namespace spine_reading
