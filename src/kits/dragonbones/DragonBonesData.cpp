/*
 * Keeps the tree of parsed skeleton data, from armatures down to displays and actions, and answers
 * the timing questions of playback. Maps and action lists own their objects, while sorted lists
 * and parent or ik pointers only refer to them, so clearing returns objects to the pool through
 * the owning container. The add functions register a child under its name and set its owner, and
 * _forgetChild takes a departing child out of its owner's containers. For timing, placeAt turns a
 * time into a frame, and FrameCurve eases the progress within a key.
 */
#include "kits/dragonbones/DragonBonesData.h"

#include <algorithm>
#include <cmath>

namespace dragonBones {

namespace {

// Returns the objects while their pointers are still held, then empties the map so that it keeps
// no pointer to a pooled object. Use it only on owning containers: a second container returning
// the same objects would pool them twice.
template <class T>
void returnAll(std::map<std::string, T*>& objects) {
  for (auto& entry : objects) entry.second->returnToPool();
  objects.clear();
}

template <class T>
void returnAll(std::vector<T*>& objects) {
  for (T* object : objects) object->returnToPool();
  objects.clear();
}

template <class T>
T* find(const std::map<std::string, T*>& objects, const std::string& name) {
  auto it = objects.find(name);
  return it == objects.end() ? nullptr : it->second;
}

double cubic(double p0, double p1, double p2, double p3, double t) {
  const double u = 1.0 - t;
  return u * u * u * p0 + 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 + t * t * t * p3;
}

// y of the bezier segment (p0, c1, c2, p3) where its x equals `x` (x grows along the segment):
// the segment's parameter is halved down to a bracket at most 0.0001 wide, and y is taken at the
// last midpoint tried.
double bezierAt(const Point& p0, const Point& c1, const Point& c2, const Point& p3, double x) {
  double low = 0.0, high = 1.0, t = 0.5;
  // The bracket starts 1 wide and halves on each pass, so the loop ends after 14 passes: 1/8192 is
  // about 0.00012, still too wide, and 1/16384 is about 0.00006.
  while (high - low > 0.0001) {
    t = (low + high) * 0.5;
    if (cubic(p0.x, c1.x, c2.x, p3.x, t) < x) {
      low = t;
    } else {
      high = t;
    }
  }
  return cubic(p0.y, c1.y, c2.y, p3.y, t);
}

// Erases the entries of `map` whose value is `child`; gives the keys erased.
template <class T>
std::vector<std::string> eraseValue(std::map<std::string, T*>& map, const BaseObject* child) {
  std::vector<std::string> keys;
  for (auto it = map.begin(); it != map.end();) {
    if (it->second == child) {
      keys.push_back(it->first);
      it = map.erase(it);
    } else {
      ++it;
    }
  }
  return keys;
}

// Keeps the order of the remaining items, which the sorted lists depend on.
template <class T>
void eraseValue(std::vector<T*>& list, const BaseObject* child) {
  list.erase(std::remove(list.begin(), list.end(), child), list.end());
}

void eraseNames(std::vector<std::string>& names, const std::vector<std::string>& gone) {
  for (const std::string& name : gone) {
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
  }
}

}  // namespace

float FrameCurve::ease(float progress) const {
  // The negated test also catches NaN, which a plain `progress <= 0` would let through.
  if (!(progress > 0.0f)) return 0.0f;
  if (progress >= 1.0f) return 1.0f;
  if (!curve.empty()) {
    // Equally spaced points: (0, 0), the samples, (1, 1).
    const size_t count = curve.size();
    const float scaled = progress * static_cast<float>(count + 1);
    // With two samples, a progress of 0.5 scales to 1.5, so the result lies halfway between
    // curve[0] and curve[1]. The min matters just below 1, where the product can round up to count
    // + 1 and would index past the last sample.
    const size_t index = std::min(static_cast<size_t>(scaled), count);
    const float from = index == 0 ? 0.0f : curve[index - 1];
    const float to = index == count ? 1.0f : curve[index];
    return from + (to - from) * (scaled - static_cast<float>(index));
  }
  const float e = tweenEasing;
  // A NaN easing without a curve comes out linear here; it is tweens() that tells such a held key
  // apart.
  if (e == 0.0f || std::isnan(e)) return progress;
  constexpr float kPi = 3.14159265358979323846f;
  if (e > 0.0f && e <= 1.0f) {  // ease out, as strong as e
    // At progress 0.5 with e = 0.5, outValue is 0.75 and the blend gives 0.625.
    const float outValue = 1.0f - (1.0f - progress) * (1.0f - progress);
    return progress + (outValue - progress) * e;
  }
  if (e < 0.0f && e >= -1.0f) {  // ease in
    // Negating e gives the blend strength: -1 at progress 0.5 yields the full square, 0.25.
    return progress + (progress * progress - progress) * -e;
  }
  if (e > 1.0f && e <= 2.0f) {  // ease in and out
    // The part of e above 1 is the strength, so 1.5 goes halfway to the cosine curve and 2 all the
    // way.
    const float inOut = 0.5f * (1.0f - std::cos(progress * kPi));
    return progress + (inOut - progress) * (e - 1.0f);
  }
  return progress;
}

std::vector<float> FrameCurve::sampleCurve(const std::vector<float>& points, unsigned int span) {
  // Segments: (0,0) c1 c2 p c1 c2 p ... c1 c2 (1,1).
  std::vector<Point> path{{0.0f, 0.0f}};
  for (size_t i = 0; i + 1 < points.size(); i += 2) path.push_back({points[i], points[i + 1]});
  path.push_back({1.0f, 1.0f});
  std::vector<float> samples;
  // The first segment needs 4 points and each further one adds 3, so 4 numbers (two control
  // points) pass and 6 do not. An empty result makes ease fall back to tweenEasing.
  if (path.size() < 4 || (path.size() - 1) % 3 != 0) return samples;
  // Longer keys keep as many samples as this span gives: 1/10000 apart, they are as fine as
  // the samples' rounding, and hostile spans cannot ask for gigabytes.
  constexpr unsigned int kMaxSampledSpan = 10000;
  // A span of 1 gives 2 samples, at x = 1/3 and 2/3, which is the spacing ease assumes. A span of
  // 0 counts as 1.
  const unsigned int count = std::min(std::max(span, 1u), kMaxSampledSpan) + 1;
  samples.reserve(count);
  for (unsigned int k = 1; k <= count; ++k) {
    const double x = static_cast<double>(k) / static_cast<double>(count + 1);
    // The search starts over for every sample. Its size test stops at the last segment, so
    // path[segment + 3] stays inside the path.
    size_t segment = 0;
    while (segment + 4 < path.size() && x > path[segment + 3].x) segment += 3;
    const double y =
        bezierAt(path[segment], path[segment + 1], path[segment + 2], path[segment + 3], x);
    samples.push_back(static_cast<float>(std::round(y * 10000.0) / 10000.0));
  }
  return samples;
}

FramePlace AnimationData::placeAt(float time) const {
  FramePlace place;
  if (std::isnan(time)) return place;
  // Tested before the start, so an animation of zero duration is at its end even at time 0.
  if (time >= duration) {
    place.frame = frameCount;
    place.position = static_cast<float>(frameCount);
    return place;
  }
  if (time <= 0.0f || frameCount == 0) return place;
  place.position = time * static_cast<float>(frameRate);
  const float last = static_cast<float>(frameCount - 1);
  // At 24 frames per second, 0.51 s is position 12.24 and frame 12. The clamp covers times just
  // short of the duration, whose product may round up to frameCount, the value that stands for the
  // end.
  place.frame = static_cast<unsigned int>(std::min(std::floor(place.position), last));
  return place;
}

float AnimationData::frameTime(unsigned int frame) const {
  if (frame >= frameCount || frameRate == 0) return duration;
  return static_cast<float>(frame) / static_cast<float>(frameRate);
}

// Pooled objects are reused, so this must restore the same values as the member initializers; a
// new field needs a line here as well.
void ActionData::_onClear() {
  type = ActionType::Play;
  name.clear();
  bone.clear();
  slot.clear();
  frame = -1;
  progress = -1.0f;
  time = 0.0f;
  playTimes = -1;
  fadeTime = -1.0f;
  layer = 0;
  group.clear();
  fadeOutMode = 3;
  _reported = false;
}

// The parent and ik bones belong to the armature, so they are only let go here, not returned.
void BoneData::_onClear() {
  name.clear();
  parent = nullptr;
  length = 0.0f;
  inheritTranslation = inheritRotation = inheritScale = inheritReflection = true;
  transform.identity();
  ik = nullptr;
  chain = chainIndex = 0;
  bendPositive = true;
  weight = 1.0f;
}

void SlotData::_onClear() {
  name.clear();
  parent = nullptr;
  displayIndex = 0;
  zOrder = 0;
  blendMode = BlendMode::Normal;
  color = ColorTransform();
}

void DisplayData::_onClear() {
  type = DisplayType::Image;
  name.clear();
  path.clear();
  transform.identity();
  pivot = {0.5f, 0.5f};
  share.clear();
  vertices.clear();
  uvs.clear();
  triangles.clear();
  weighted = false;
  weightOffsets.clear();
  weightCounts.clear();
  weightBones.clear();
  weightValues.clear();
  weightVertices.clear();
  bonePose.clear();
  slotPose.identity();
  returnAll(actions);
}

void DisplayData::_forgetChild(BaseObject* child) { eraseValue(actions, child); }

const std::vector<DisplayData*>* SkinData::getSlotDisplays(const std::string& slotName) const {
  auto it = displays.find(slotName);
  return it == displays.end() ? nullptr : &it->second;
}

// Entries can be null after _forgetChild, hence the check. When names repeat, the first in the
// list wins.
DisplayData* SkinData::getDisplay(const std::string& slotName,
                                  const std::string& displayName) const {
  if (const auto* list = getSlotDisplays(slotName)) {
    for (DisplayData* display : *list) {
      if (display != nullptr && display->name == displayName) return display;
    }
  }
  return nullptr;
}

void SkinData::_onClear() {
  name.clear();
  for (auto& entry : displays) {
    for (DisplayData* display : entry.second) {
      if (display != nullptr) display->returnToPool();
    }
  }
  displays.clear();
}

// The entry is set to null rather than erased, so the displays after it keep their index in the
// list.
void SkinData::_forgetChild(BaseObject* child) {
  for (auto& entry : displays) {
    for (DisplayData*& display : entry.second) {
      if (display == child) display = nullptr;
    }
  }
}

void AnimationData::_forgetChild(BaseObject* child) {
  for (ActionFrame& frame : actionFrames) eraseValue(frame.actions, child);
}

// The child leaves the sorted lists before the loops below, so these visit only the bones and
// slots that stay and cut their links to it. Animation names are removed by the map keys that were
// erased, without reading the child's own name.
void ArmatureData::_forgetChild(BaseObject* child) {
  eraseValue(bones, child);
  eraseValue(slots, child);
  eraseValue(skins, child);
  eraseNames(animationNames, eraseValue(animations, child));
  eraseValue(sortedBones, child);
  eraseValue(sortedSlots, child);
  eraseValue(defaultActions, child);
  for (BoneData* bone : sortedBones) {
    if (bone->parent == child) bone->parent = nullptr;
    if (bone->ik == child) bone->ik = nullptr;
  }
  for (SlotData* slot : sortedSlots) {
    if (slot->parent == child) slot->parent = nullptr;
  }
  if (defaultSkin == child) defaultSkin = nullptr;
  if (defaultAnimation == child) defaultAnimation = nullptr;
}

void DragonBonesData::_forgetChild(BaseObject* child) {
  eraseNames(armatureNames, eraseValue(armatures, child));
}

void AnimationData::_onClear() {
  TimelineData::_onClear();
  name.clear();
  frameCount = 1;
  playTimes = 1;
  position = duration = fadeInTime = 0.0f;
  frameRate = 24;
  boneTimelines.clear();
  slotTimelines.clear();
  deformTimelines.clear();
  zOrderFrames.clear();
  // The actions must go back before actionFrames is cleared, since these lists hold the owning
  // pointers.
  for (ActionFrame& frame : actionFrames) returnAll(frame.actions);
  actionFrames.clear();
  _caches.clear();
}

// The argument hides the animation's own frameRate field: caches are kept per requested rate. The
// pointer refers into the map, so it holds until that entry is dropped, by a changed duration or
// by _onClear.
AnimationCache* AnimationData::_getCache(unsigned int frameRate) {
  if (!AnimationCache::fits(frameRate, duration)) return nullptr;
  auto it = _caches.find(frameRate);
  if (it != _caches.end() && it->second.duration() != duration) {
    _caches.erase(it);
    it = _caches.end();
  }
  if (it == _caches.end())
    it = _caches.emplace(frameRate, AnimationCache(frameRate, duration)).first;
  return &it->second;
}

BoneData* ArmatureData::getBone(const std::string& boneName) const { return find(bones, boneName); }
SlotData* ArmatureData::getSlot(const std::string& slotName) const { return find(slots, slotName); }

// A skin stored under the empty name is reachable here only if it is also the default one.
SkinData* ArmatureData::getSkin(const std::string& skinName) const {
  return skinName.empty() ? defaultSkin : find(skins, skinName);
}

AnimationData* ArmatureData::getAnimation(const std::string& animationName) const {
  return animationName.empty() ? defaultAnimation : find(animations, animationName);
}

// A linear search, giving -1 for a bone of another armature or null. The index is the one that
// weightBones and bonePose use.
int ArmatureData::boneIndex(const BoneData* bone) const {
  auto it = std::find(sortedBones.begin(), sortedBones.end(), bone);
  return it == sortedBones.end() ? -1 : static_cast<int>(it - sortedBones.begin());
}

// The name is the key, so set it before adding. Null or a name already taken changes nothing, and
// the bone stays with the caller. Bones are appended in call order without sorting, so parents
// have to be added before their children.
void ArmatureData::addBone(BoneData* bone) {
  if (bone == nullptr || bones.count(bone->name) != 0) return;
  bones[bone->name] = bone;
  sortedBones.push_back(bone);
  bone->_setOwner(this);
}

void ArmatureData::addSlot(SlotData* slot) {
  if (slot == nullptr || slots.count(slot->name) != 0) return;
  slots[slot->name] = slot;
  sortedSlots.push_back(slot);
  slot->_setOwner(this);
}

void ArmatureData::addSkin(SkinData* skin) {
  if (skin == nullptr || skins.count(skin->name) != 0) return;
  skins[skin->name] = skin;
  skin->_setOwner(this);
}

void ArmatureData::addAnimation(AnimationData* animation) {
  if (animation == nullptr || animations.count(animation->name) != 0) return;
  animations[animation->name] = animation;
  animationNames.push_back(animation->name);
  animation->_setOwner(this);
}

// The maps return the objects; sortedBones and sortedSlots hold the same pointers again and are
// merely emptied.
void ArmatureData::_onClear() {
  name.clear();
  frameRate = cacheFrameRate = 0;
  parent = nullptr;
  returnAll(bones);
  returnAll(slots);
  returnAll(skins);
  returnAll(animations);
  sortedBones.clear();
  sortedSlots.clear();
  animationNames.clear();
  returnAll(defaultActions);
  defaultSkin = nullptr;
  defaultAnimation = nullptr;
}

ArmatureData* DragonBonesData::getArmature(const std::string& armatureName) const {
  return find(armatures, armatureName);
}

void DragonBonesData::addArmature(ArmatureData* armature) {
  if (armature == nullptr || armature->name.empty() || armatures.count(armature->name) != 0) {
    return;
  }
  armatures[armature->name] = armature;
  armatureNames.push_back(armature->name);
  armature->parent = this;
  armature->_setOwner(this);
}

// With two users, dispose() only sets the flag; the first release leaves one user and the second
// pools the data. A call on data already in the pool does nothing.
void DragonBonesData::dispose() {
  if (isInPool()) return;
  if (_users != 0) {
    _disposePending = true;
    return;
  }
  returnToPool();
}

// The count stops at 0 instead of wrapping. Pooling comes last because it resets these members.
void DragonBonesData::_releaseUser() {
  if (_users != 0) --_users;
  if (_users == 0 && _disposePending) returnToPool();
}

void DragonBonesData::_onClear() {
  name.clear();
  version.clear();
  frameRate = 0;
  returnAll(armatures);
  armatureNames.clear();
  _users = 0;
  _disposePending = false;
}

}  // namespace dragonBones
