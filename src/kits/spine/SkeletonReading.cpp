/*
 * Turns values read from a skeleton file into checked runtime data. Structural errors, such as an
 * index out of range or counts that disagree, end the load by throwing LoadError, while a number
 * that is not finite is replaced by a fallback and logged, so the load goes on. Single fields are
 * repaired through repairFields and whole arrays through replaceNonFinite. Order matters: linked
 * meshes are resolved once the skins are filled, and a timeline is added, then given its frames,
 * then finished. Apart from the running total in KeyBudget, nothing here keeps state between
 * calls.
 */
#include "kits/spine/SkeletonReading.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <type_traits>

#include "engine/base/Log.h"
#include "kits/spine/Atlas.h"

namespace spine_reading {

// Control never comes back from here, so the checks that call it need no else branch and the code
// after them may rely on the condition tested.
void fail(const std::string& message) { throw LoadError{message}; }

namespace {

// An attachment's width or height when the file leaves it out, before the loader's scale.
constexpr float kAttachmentSize = 32;

// A float field of a setup record and the value it has when the file leaves it out.
struct SetupField {
  const char* name;
  // Points into the record itself, so a repair writes straight to the skeleton data.
  float* value;
  // Already in the units of the stored field: a size must have the loader's scale applied before
  // it is put here.
  float fallback;
};

// Each field is judged alone: a bone with a NaN x and a good y loses only its x, and two bad
// fields give two log lines.
void repairFields(const char* kind, const char* name, std::initializer_list<SetupField> fields) {
  for (const SetupField& field : fields) {
    if (std::isfinite(*field.value)) continue;
    gale::log("Spine: %s %s: %s is not a finite number; %g is used", kind,
              name != nullptr ? name : "", field.name, static_cast<double>(field.fallback));
    *field.value = field.fallback;
  }
}

// Replaces the values that are not finite in `values` by `fallback`, a value or a function of
// the index; true when there was one.
template <typename Fallback>
bool replaceNonFinite(float* values, int count, Fallback fallback) {
  bool found = false;
  // Runs in ascending order, so a fallback function that looks at an earlier element sees it
  // already repaired. checkPath depends on this.
  for (int i = 0; i < count; ++i) {
    if (std::isfinite(values[i])) continue;
    // Chosen at compile time, since a plain float cannot be called and a function cannot be
    // assigned to a float.
    if constexpr (std::is_invocable_v<Fallback, int>)
      values[i] = fallback(i);
    else
      values[i] = fallback;
    found = true;
  }
  return found;
}

const char* attachmentKind(const spAttachment* attachment) {
  switch (attachment->type) {
    case SP_ATTACHMENT_REGION:
      return "region attachment";
    case SP_ATTACHMENT_BOUNDING_BOX:
      return "bounding box attachment";
    case SP_ATTACHMENT_MESH:
      return "mesh attachment";
    case SP_ATTACHMENT_LINKED_MESH:
      return "linked mesh attachment";
    case SP_ATTACHMENT_PATH:
      return "path attachment";
    case SP_ATTACHMENT_POINT:
      return "point attachment";
    case SP_ATTACHMENT_CLIPPING:
      return "clipping attachment";
  }
  // Reached only when the type holds a value outside the cases above; the log line still gets a
  // usable word.
  return "attachment";
}

// One line for an array of an attachment with values that are not finite.
void reportValues(const spAttachment* attachment, const char* what, const char* used) {
  gale::log("Spine: %s %s: %s is not a finite number; %s is used", attachmentKind(attachment),
            attachment->name != nullptr ? attachment->name : "", what, used);
}

}  // namespace

// The index is compared while still 64 bits wide. Narrowed first, 4294967296 would become 0 and
// pass as a valid index.
int checkIndex(long long index, int count, const char* what) {
  if (index < 0 || index >= count) fail(std::string(what) + " out of range");
  return static_cast<int>(index);
}

spAtlasRegion* findRegion(spAtlas* atlas, const char* path) {
  if (atlas == nullptr) return nullptr;
  spAtlasRegion* region = spAtlas_findRegion(atlas, path);
  if (region == nullptr) gale::log("Spine: region not found in atlas: %s", path);
  return region;
}

// The mesh must already have its worldVerticesLength, as the counts are checked against it. Every
// check comes before the first write to the mesh, so a failure leaves its arrays as they were.
void finishMesh(spMeshAttachment* mesh, const std::vector<float>& uvs,
                const std::vector<long long>& triangles, long long hullVertices) {
  const std::string name = mesh->name != nullptr ? mesh->name : "";
  // worldVerticesLength counts floats, two to a vertex: 8 means 4 vertices, which then need 8 UV
  // values.
  const long long vertices = mesh->worldVerticesLength / 2;
  if (static_cast<long long>(uvs.size()) != vertices * 2)
    fail("mesh UVs do not match its vertices: " + name);
  if (triangles.size() % 3 != 0) fail("mesh triangles are not whole: " + name);
  std::vector<unsigned short> indices;
  indices.reserve(triangles.size());
  for (long long index : triangles) {
    // Indices are stored as unsigned short, so the range of that type is a second limit beside the
    // vertex count: 65536 would wrap to 0 and draw the wrong corner.
    if (index < 0 || index >= vertices || index > 65535)
      fail("mesh triangle out of range: " + name);
    indices.push_back(static_cast<unsigned short>(index));
  }
  if (hullVertices < 0 || hullVertices > vertices) fail("mesh hull out of range: " + name);
  // The repair below works on the mesh's own copy; the caller's vector stays as read.
  mesh->regionUVs = copyArray(uvs);
  if (replaceNonFinite(mesh->regionUVs, static_cast<int>(uvs.size()), 0.0f))
    reportValues(mesh, "a UV", "0");
  mesh->triangles = copyArray(indices);
  mesh->trianglesCount = static_cast<int>(indices.size());
  // Stored as a count of floats, not of vertices: a hull of 4 vertices gives 8.
  mesh->hullLength = static_cast<int>(hullVertices * 2);
  // Comes last because the page UVs are worked out from the region UVs set above.
  spMeshAttachment_updateUVs(mesh);
}

// Links are looked up by name, so the skins must be complete first. A missing skin, a missing
// attachment and a parent of another type all end in the same failure. A linked mesh is not
// accepted as a parent, so the order of the links does not matter.
void resolveLinkedMeshes(spSkeletonData* data, const std::vector<LinkedMesh>& links) {
  for (const LinkedMesh& link : links) {
    spSkin* skin =
        link.defaultSkin ? data->defaultSkin : spSkeletonData_findSkin(data, link.skin.c_str());
    spAttachment* parent =
        skin != nullptr ? spSkin_getAttachment(skin, link.slotIndex, link.parent.c_str()) : nullptr;
    if (parent == nullptr || parent->type != SP_ATTACHMENT_MESH)
      fail("parent mesh not found: " + link.parent);
    auto* p = static_cast<spMeshAttachment*>(parent);
    spMeshAttachment* mesh = link.mesh;
    // From here on the mesh points at its parent's arrays instead of copying them. They have one
    // owner, the parent, and must not be freed through the linked mesh or outlived by it.
    mesh->parentMesh = p;
    mesh->bones = p->bones;
    mesh->bonesCount = p->bonesCount;
    mesh->vertices = p->vertices;
    mesh->verticesCount = p->verticesCount;
    mesh->worldVerticesLength = p->worldVerticesLength;
    mesh->regionUVs = p->regionUVs;
    mesh->triangles = p->triangles;
    mesh->trianglesCount = p->trianglesCount;
    mesh->hullLength = p->hullLength;
    // Page UVs are not among the shared arrays: each linked mesh works out its own from the
    // parent's region UVs.
    spMeshAttachment_updateUVs(mesh);
  }
}

// With a scale of 0.5, a fixed position of 200 becomes 100, while a position in percent mode is a
// fraction of the path and keeps its value.
float pathPositionScale(const spPathConstraintData* d, float scale) {
  return d->positionMode == SP_POSITION_MODE_FIXED ? scale : 1;
}

// Tested by exclusion: every spacing mode but percent is scaled.
float pathSpacingScale(const spPathConstraintData* d, float scale) {
  return d->spacingMode != SP_SPACING_MODE_PERCENT ? scale : 1;
}

// Repairs `lengths` in place, so it must run before they are copied into the attachment. A path of
// 12 vertex pairs has 4 groups of three and needs exactly 4 lengths.
void checkPath(const spPathAttachment* path, std::vector<float>& lengths) {
  const std::string name = path->name != nullptr ? path->name : "";
  const int vertices = path->worldVerticesLength / 2;
  // Six is the least that passes: two knots of three points, enough for one curve.
  if (vertices % 3 != 0 || vertices < 6) fail("path vertices are not whole knots: " + name);
  if (static_cast<long long>(lengths.size()) != vertices / 3)
    fail("path lengths do not match: " + name);
  // The function reads the vector while it is being repaired, so a run of bad values carries the
  // last good one forward: 10, NaN, NaN, 30 becomes 10, 10, 10, 30.
  if (replaceNonFinite(lengths.data(), static_cast<int>(lengths.size()),
                       [&](int i) { return i > 0 ? lengths[static_cast<size_t>(i) - 1] : 0.0f; }))
    reportValues(path, "a length", "the length before it");
}

// Scales fall back to 1, not 0, because a zero scale would collapse the bone and whatever hangs
// from it.
void checkSetupValues(spBoneData* bone) {
  repairFields("bone", bone->name,
               {{"x", &bone->x, 0},
                {"y", &bone->y, 0},
                {"rotation", &bone->rotation, 0},
                {"scaleX", &bone->scaleX, 1},
                {"scaleY", &bone->scaleY, 1},
                {"shearX", &bone->shearX, 0},
                {"shearY", &bone->shearY, 0},
                {"length", &bone->length, 0}});
}

// Width and height have been scaled by the time they get here, so their fallback is scaled too:
// with a scale of 0.5 it is 16.
void checkSetupValues(spRegionAttachment* region, float scale) {
  repairFields(attachmentKind(region), region->name,
               {{"x", &region->x, 0},
                {"y", &region->y, 0},
                {"rotation", &region->rotation, 0},
                {"scaleX", &region->scaleX, 1},
                {"scaleY", &region->scaleY, 1},
                {"width", &region->width, kAttachmentSize * scale},
                {"height", &region->height, kAttachmentSize * scale}});
}

void checkSetupValues(spMeshAttachment* mesh, float scale) {
  repairFields(attachmentKind(mesh), mesh->name,
               {{"width", &mesh->width, kAttachmentSize * scale},
                {"height", &mesh->height, kAttachmentSize * scale}});
}

void checkSetupValues(spPointAttachment* point) {
  repairFields(attachmentKind(point), point->name,
               {{"x", &point->x, 0}, {"y", &point->y, 0}, {"rotation", &point->rotation, 0}});
}

void checkSetupValues(spIkConstraintData* ik) {
  repairFields("IK constraint", ik->name, {{"mix", &ik->mix, 1}});
}

// The scale fields here are offsets added to a scale, so they fall back to 0, unlike a bone's own
// scale. The mixes fall back to 1, full effect.
void checkSetupValues(spTransformConstraintData* d) {
  repairFields("transform constraint", d->name,
               {{"rotation", &d->offsetRotation, 0},
                {"x", &d->offsetX, 0},
                {"y", &d->offsetY, 0},
                {"scaleX", &d->offsetScaleX, 0},
                {"scaleY", &d->offsetScaleY, 0},
                {"shearY", &d->offsetShearY, 0},
                {"rotateMix", &d->rotateMix, 1},
                {"translateMix", &d->translateMix, 1},
                {"scaleMix", &d->scaleMix, 1},
                {"shearMix", &d->shearMix, 1}});
}

void checkSetupValues(spPathConstraintData* d) {
  repairFields("path constraint", d->name,
               {{"rotation", &d->offsetRotation, 0},
                {"position", &d->position, 0},
                {"spacing", &d->spacing, 0},
                {"rotateMix", &d->rotateMix, 1},
                {"translateMix", &d->translateMix, 1}});
}

void checkSetupValues(spEventData* event) {
  repairFields("event", event->name, {{"float", &event->floatValue, 0}});
}

// For a weighted attachment the array mixes positions and weights, and a bad weight becoming 0
// just removes that bone's pull on the vertex.
void checkVertexValues(spVertexAttachment* attachment) {
  if (replaceNonFinite(attachment->vertices, attachment->verticesCount, 0.0f))
    reportValues(attachment, "a vertex value", "0");
}

void checkIkBones(const spIkConstraintData* ik) {
  const std::string name = ik->name != nullptr ? ik->name : "";
  if (ik->bonesCount > 2) fail("IK constraint is not valid: " + name);
  // Compares pointers, so the bones must be entries of the same skeleton data with their parents
  // already set. A grandchild fails as well as an unrelated bone.
  if (ik->bonesCount == 2 && ik->bones[1]->parent != ik->bones[0])
    fail("IK constraint's second bone is not a child of its first: " + name);
}

void checkClipping(const spClippingAttachment* clip) {
  // Cutting the polygon into convex pieces takes time growing with the cube of its corners.
  constexpr int kMaxClippingVertices = 256;
  // worldVerticesLength holds two floats per corner, so 512 is the largest that passes.
  if (clip->worldVerticesLength / 2 > kMaxClippingVertices)
    fail("clipping polygon has more than " + std::to_string(kMaxClippingVertices) +
         " vertices: " + (clip->name != nullptr ? clip->name : ""));
}

void reportMissingEndSlot(const spClippingAttachment* clip, const char* end) {
  gale::log(
      "Spine: clipping attachment %s: end slot not found: %s; it clips to the end of the "
      "draw order",
      clip->name != nullptr ? clip->name : "", end);
}

// Returns a new array the caller owns, where entry i is the slot drawn at place i. With 4 slots
// and the single pair (0, +2), slot 0 goes to place 2, slots 1, 2 and 3 are left over, and the
// result is 1, 2, 0, 3. Slots in the pairs must already be within [0, slots).
int* drawOrderFromOffsets(const std::vector<std::pair<int, long long>>& offsets, int slots) {
  // Each named slot moves by its offset from its setup place; the slots not named keep their
  // relative order in the places left.
  std::vector<int> order(static_cast<size_t>(slots), -1);
  std::vector<int> unchanged;
  int original = 0;
  for (const auto& entry : offsets) {
    const int slot = entry.first;
    // `original` is one past the last named slot, so this also refuses a slot named twice.
    if (slot < original) fail("draw order offsets are not in slot order");
    while (original < slot) unchanged.push_back(original++);
    const long long place = original + entry.second;
    // The range test must come first, as it guards the lookup. A place that is no longer -1 was
    // taken by an earlier pair.
    if (place < 0 || place >= slots || order[static_cast<size_t>(place)] != -1)
      fail("draw order offset out of range");
    // Stepping past the named slot keeps it out of `unchanged`, so no slot is listed twice.
    order[static_cast<size_t>(place)] = original++;
  }
  while (original < slots) unchanged.push_back(original++);
  // Each slot was either placed or put in `unchanged`, so the free places and the leftover slots
  // are equal in number and `next` ends exactly at the end.
  size_t next = 0;
  for (int& o : order)
    if (o == -1) o = unchanged[next++];
  return copyArray(order);
}

// Weighted vertices hold three floats per bone influence (x, y, weight), and a deform moves only x
// and y: a verticesCount of 9 is 3 influences and gives 6 values.
int deformLength(const spVertexAttachment* attachment) {
  return attachment->bones != nullptr ? attachment->verticesCount / 3 * 2
                                      : attachment->worldVerticesLength;
}

// The caller owns the array returned. For an unweighted attachment it holds final positions: a
// setup value of 10 with a keyed 2 becomes 12, and one outside the keyed range stays 10.
float* deformKey(const spVertexAttachment* attachment, int length, long long start,
                 const std::vector<float>& keyed) {
  if (start < 0 || start + static_cast<long long>(keyed.size()) > length)
    fail(std::string("deform key out of range: ") +
         (attachment->name != nullptr ? attachment->name : ""));
  // The trailing parentheses zero the array, which makes entries outside the keyed range mean no
  // offset. At least one element is allocated, even for a length of 0.
  auto* values = new float[static_cast<size_t>(std::max(length, 1))]();
  std::copy(keyed.begin(), keyed.end(), values + start);
  if (attachment->bones == nullptr)
    for (int v = 0; v < length; ++v) values[v] += attachment->vertices[v];
  return values;
}

void KeyBudget::spend(long long values, const char* what) {
  constexpr long long kMaxKeyedValues = 8LL * 1024 * 1024;  // 32 MB of floats
  // The total carries over from call to call on the same object, so many moderate keys fail like
  // one huge one: 1000 keys of 10000 values pass the limit of 8388608. To be of use, the call must
  // come before the allocation it accounts for.
  _spent += values;
  if (_spent > kMaxKeyedValues) fail(std::string(what) + " keys are too large");
}

// The animation's array is rebuilt from the whole vector, so `timelines` must hold every timeline
// added to this animation so far, not just the new one.
void addTimeline(spAnimation* animation, std::vector<spTimeline*>& timelines, spTimeline* t) {
  timelines.push_back(t);
  replace(animation->timelines, animation->timelinesCount, timelines);
}

namespace {

// What a timeline keys (for the log line) and the value of a key that does not give one.
struct KeyedValues {
  const char* kind;
  const char* targetKind;
  const char* target;
  float fallback;
};

// Kind null for timelines without such values: colours are read from bytes or hex digits.
KeyedValues keyedValues(const spSkeletonData* data, const spTimeline* t) {
  // Names are looked up only inside the matching case, because `index` counts bones for some
  // timelines and constraints for others. Fetching them up front could read past the end of the
  // wrong array.
  const auto bone = [&] { return data->bones[t->index]->name; };
  const auto path = [&] { return data->pathConstraints[t->index]->name; };
  switch (t->type) {
    case SP_TIMELINE_ROTATE:
      return {"rotate", "bone", bone(), 0};
    case SP_TIMELINE_TRANSLATE:
      return {"translate", "bone", bone(), 0};
    case SP_TIMELINE_SCALE:
      return {"scale", "bone", bone(), 1};
    case SP_TIMELINE_SHEAR:
      return {"shear", "bone", bone(), 0};
    case SP_TIMELINE_IKCONSTRAINT:
      return {"mix", "IK constraint", data->ikConstraints[t->index]->name, 1};
    case SP_TIMELINE_TRANSFORMCONSTRAINT:
      return {"mix", "transform constraint", data->transformConstraints[t->index]->name, 1};
    case SP_TIMELINE_PATHCONSTRAINTPOSITION:
      return {"position", "path constraint", path(), 0};
    case SP_TIMELINE_PATHCONSTRAINTSPACING:
      return {"spacing", "path constraint", path(), 0};
    case SP_TIMELINE_PATHCONSTRAINTMIX:
      return {"mix", "path constraint", path(), 1};
    default:
      return {nullptr, nullptr, nullptr, 0};
  }
}

void reportKey(const spAnimation* animation, const char* kind, const char* targetKind,
               const char* target, const char* used) {
  gale::log("Spine: animation %s: a %s key of %s %s is not a finite number; %s is used",
            animation->name, kind, targetKind, target != nullptr ? target : "", used);
}

// Deform keys: the setup vertex (no offset).
void checkDeformKeys(const spAnimation* animation, spTimeline* t) {
  const auto* attachment = static_cast<const spVertexAttachment*>(t->attachment);
  // Follows deformKey: unweighted keys hold full positions, so no offset means the setup vertex,
  // while weighted keys hold bare offsets, so it means 0.
  const float* setup = attachment->bones == nullptr ? attachment->vertices : nullptr;
  bool found = false;
  // `|=` does not short-circuit, so the frames after the first bad one are repaired too.
  for (int f = 0; f < t->framesCount; ++f)
    found |= replaceNonFinite(t->deforms[f], t->deformLength,
                              [&](int i) { return setup != nullptr ? setup[i] : 0.0f; });
  if (found) reportKey(animation, "deform", "attachment", attachment->name, "the setup vertex");
}

// Event keys: the float of the event's setup (what a key without one carries).
void checkEventKeys(const spAnimation* animation, spTimeline* t) {
  bool found = false;
  for (int f = 0; f < t->framesCount; ++f) {
    spEvent* event = t->events[f];
    if (std::isfinite(event->floatValue)) continue;
    // The setup float is copied as it stands, so the event's own checkSetupValues must have run
    // before its keys are checked.
    event->floatValue = event->data->floatValue;
    found = true;
  }
  if (found)
    gale::log(
        "Spine: animation %s: an event key's float is not a finite number; the event's float is "
        "used",
        animation->name);
}

// Deform and event timelines keep their keys in arrays of their own and go first; the rest share
// the flat `values` array.
void checkKeyValues(const spSkeletonData* data, const spAnimation* animation, spTimeline* t) {
  if (t->type == SP_TIMELINE_DEFORM) {
    checkDeformKeys(animation, t);
    return;
  }
  if (t->type == SP_TIMELINE_EVENT) {
    checkEventKeys(animation, t);
    return;
  }
  const KeyedValues keyed = keyedValues(data, t);
  if (keyed.kind == nullptr) return;
  // Frames lie one after another, so 10 frames of 2 values are checked as a run of 20.
  if (replaceNonFinite(t->values, t->framesCount * t->valuesPerFrame, keyed.fallback)) {
    char used[32];
    std::snprintf(used, sizeof used, "%g", static_cast<double>(keyed.fallback));
    reportKey(animation, keyed.kind, keyed.targetKind, keyed.target, used);
  }
}

// A key time that is not finite takes the time of the key before it (0 for the first).
void checkKeyTimes(const spAnimation* animation, spTimeline* t) {
  bool found = false;
  for (int f = 0; f < t->framesCount; ++f) {
    if (std::isfinite(t->frames[f])) continue;
    // The key before was repaired in the previous step, so times of 1, NaN, NaN, 2 become 1, 1, 1,
    // 2 and stay in order.
    t->frames[f] = f > 0 ? t->frames[f - 1] : 0;
    // An event carries its own copy of the key time, which has to stay equal to the frame's.
    if (t->events != nullptr) t->events[f]->time = t->frames[f];
    found = true;
  }
  if (found)
    gale::log(
        "Spine: animation %s: a key time is not a finite number; the time of the key before it "
        "is used",
        animation->name);
}

}  // namespace

// Times are repaired first, because the last one goes into the duration: left infinite, it would
// make the animation endless.
void finishTimeline(const spSkeletonData* data, spAnimation* animation, spTimeline* t) {
  checkKeyTimes(animation, t);
  checkKeyValues(data, animation, t);
  // An empty timeline has no last key to read. The last key counts as the latest, so frames must
  // be in time order.
  if (t->framesCount > 0)
    animation->duration = std::max(animation->duration, t->frames[t->framesCount - 1]);
}

void setBezier(spTimeline* t, int frame, const float control[4], const char* animation) {
  if (!spTimeline_setBezier(t, frame, control[0], control[1], control[2], control[3])) {
    gale::log(
        "Spine: animation %s: a curve has a control point that is not a finite number; the "
        "span is linear",
        animation);
    // The span is already linear and logged; going on could add a second line for an infinite
    // control time.
    return;
  }
  // Entries 0 and 2 are the times of the two control points. Entries 1 and 3 are values, which may
  // overshoot [0, 1], so they are not tested. The curve is already set, and this only logs.
  for (int i : {0, 2})
    if (control[i] < 0 || control[i] > 1)
      gale::log("Spine: animation %s: a curve's control point time %g is outside [0, 1]", animation,
                static_cast<double>(control[i]));
}

}  // namespace spine_reading
