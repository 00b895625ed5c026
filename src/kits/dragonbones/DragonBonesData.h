#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "kits/dragonbones/AnimationCache.h"
#include "kits/dragonbones/BaseObject.h"
#include "kits/dragonbones/Geometry.h"

namespace dragonBones {

class ArmatureData;
class BoneData;
class DragonBonesData;
class SkinData;
class SlotData;
class TextureData;

// What a slot's display list entry shows. The numbers are the ones scripts pass.
enum class DisplayType : int32_t { Image = 0, Armature = 1, Mesh = 2 };

enum class BlendMode : int {
  Normal,
  Add,
  Alpha,
  Darken,
  Difference,
  Erase,
  HardLight,
  Invert,
  Layer,
  Lighten,
  Multiply,
  Overlay,
  Screen,
  Subtract
};

enum class ActionType : int {
  Play = 0,
  Stop = 1,
  GotoAndPlay = 2,
  GotoAndStop = 3,
  FadeIn = 4,
  FadeOut = 5
};

// One thing an armature does at its next advance (default actions, actions of frames): play,
// stop, go to a place of an animation and play or stop there, fade an animation in or out.
class ActionData : public BaseObject {
  DRAGONBONES_TYPE_INDEX(ActionData)

 public:
  ActionData() = default;
  ~ActionData() override {
    _clearing = true;
    ActionData::_onClear();
  }

  ActionType type = ActionType::Play;
  std::string name;  // the animation
  std::string bone;  // the bone or slot the action belongs to ("" = the armature)
  std::string slot;
  // Where the goto actions go: a frame when not negative, else a progress when not negative,
  // else a time in seconds.
  int frame = -1;
  float progress = -1.0f;
  float time = 0.0f;
  int playTimes = -1;
  // Fading: the fade's time in seconds (negative for a fade in: the animation's own), and where
  // a fade in plays and which states it fades out.
  float fadeTime = -1.0f;
  int layer = 0;
  std::string group;
  int fadeOutMode = 3;
  // An action that named an animation its armature lacks has said so once.
  mutable bool _reported = false;

 protected:
  void _onClear() override;
};

// An event of an action frame: a frame event or a sound.
struct EventData {
  bool sound = false;
  std::string name;
  std::string bone;
  std::string slot;
};

class BoneData : public BaseObject {
  DRAGONBONES_TYPE_INDEX(BoneData)

 public:
  BoneData() = default;
  ~BoneData() override {
    _clearing = true;
    BoneData::_onClear();
  }

  std::string name;
  BoneData* parent = nullptr;
  float length = 0.0f;
  bool inheritTranslation = true;
  bool inheritRotation = true;
  bool inheritScale = true;
  bool inheritReflection = true;
  Transform transform;  // the setup pose relative to the parent
  // Inverse kinematics: the constraint's target bone, how many parents it bends with (0 or 1),
  // this bone's place in the chain (0 the tip), the bend direction and the weight.
  BoneData* ik = nullptr;
  unsigned int chain = 0;
  unsigned int chainIndex = 0;
  bool bendPositive = true;
  float weight = 1.0f;

 protected:
  void _onClear() override;
};

class SlotData : public BaseObject {
  DRAGONBONES_TYPE_INDEX(SlotData)

 public:
  SlotData() = default;
  ~SlotData() override {
    _clearing = true;
    SlotData::_onClear();
  }

  std::string name;
  BoneData* parent = nullptr;
  int displayIndex = 0;
  int zOrder = 0;
  BlendMode blendMode = BlendMode::Normal;
  ColorTransform color;

 protected:
  void _onClear() override;
};

// One entry of a skin's display list for a slot.
class DisplayData : public BaseObject {
  DRAGONBONES_TYPE_INDEX(DisplayData)

 public:
  DisplayData() = default;
  ~DisplayData() override {
    _clearing = true;
    DisplayData::_onClear();
  }

  DisplayType type = DisplayType::Image;
  std::string name;
  std::string path;         // texture or armature name; the name when absent
  Transform transform;      // relative to the slot's bone
  Point pivot{0.5f, 0.5f};  // images: the point of the texture at the transform's origin (0..1)

  // Meshes. Vertices and uvs are x, y pairs; unweighted vertices lie in the display's space.
  bool isMesh() const { return type == DisplayType::Mesh; }
  std::string share;  // a mesh of the same skin whose geometry this one uses
  std::vector<float> vertices;
  std::vector<float> uvs;
  std::vector<uint16_t> triangles;
  // Weighted meshes: per vertex, its bones (indices into the armature's bone order) and the
  // vertex in each bone's setup space with its weight. weightOffsets[v] is the vertex's first
  // entry in weightBones/weightValues/weightVertices (entries of a vertex are consecutive).
  bool weighted = false;
  std::vector<unsigned int> weightOffsets;
  std::vector<unsigned int> weightCounts;
  std::vector<unsigned int> weightBones;
  std::vector<float> weightValues;
  std::vector<float> weightVertices;  // x, y per entry
  std::vector<Matrix> bonePose;       // by armature bone index (identity where absent)
  Matrix slotPose;
  // Child armatures: what the child does when a slot shows it (owned).
  std::vector<ActionData*> actions;

  unsigned int vertexCount() const { return static_cast<unsigned int>(vertices.size() / 2); }
  // The number of deform offsets (x, y pairs): one per vertex, or one per weight entry.
  unsigned int deformCount() const {
    return weighted ? static_cast<unsigned int>(weightBones.size()) : vertexCount();
  }

 protected:
  void _onClear() override;
  void _forgetChild(BaseObject* child) override;
};

class SkinData : public BaseObject {
  DRAGONBONES_TYPE_INDEX(SkinData)

 public:
  SkinData() = default;
  ~SkinData() override {
    _clearing = true;
    SkinData::_onClear();
  }

  std::string name;
  // Per slot name, its display list.
  std::map<std::string, std::vector<DisplayData*>> displays;

  const std::vector<DisplayData*>* getSlotDisplays(const std::string& slotName) const;
  DisplayData* getDisplay(const std::string& slotName, const std::string& displayName) const;

 protected:
  void _onClear() override;
  void _forgetChild(BaseObject* child) override;
};

// Key frames shared by every timeline: the animation frame a key starts at, the frames to the
// next key and how it tweens there.
struct FrameCurve {
  unsigned int frame = 0;  // where the key starts, in frames
  unsigned int span = 1;   // frames to the next key (the last key: to the animation's end)
  // No tween (the value holds until the next frame) when tweenEasing is NaN and curve is empty.
  float tweenEasing = std::numeric_limits<float>::quiet_NaN();
  // A bezier curve, sampled for the key's span: the eased progress at k / (span + 2) for
  // k = 1 .. span + 1 (see sampleCurve).
  std::vector<float> curve;

  bool tweens() const { return !std::isnan(tweenEasing) || !curve.empty(); }
  // The eased progress of `progress` (0..1) through this frame.
  float ease(float progress) const;
  // Samples a bezier curve (control points x1, y1, x2, y2 [, x, y, x1, y1, x2, y2]... from
  // (0, 0) to (1, 1)) for a key spanning `span` frames: span + 1 values of y where x is
  // k / (span + 2), each found by halving the curve parameter's bracket until it is at most
  // 0.0001 wide and rounded to 1/10000. Progress between them is interpolated linearly. Spans
  // over 10000 frames are sampled as 10000.
  static std::vector<float> sampleCurve(const std::vector<float>& points, unsigned int span);
};

struct TranslateFrame : FrameCurve {
  float x = 0.0f, y = 0.0f;
};
// A tween turns from `rotate` through `turn` (the next key's rotation, reached the way the
// data's turn direction and count say); a held key shows `rotate`.
struct RotateFrame : FrameCurve {
  float rotate = 0.0f, skew = 0.0f, turn = 0.0f;
};
struct ScaleFrame : FrameCurve {
  float x = 1.0f, y = 1.0f;
};
struct DisplayFrame : FrameCurve {
  int displayIndex = 0;
};
struct ColorFrame : FrameCurve {
  ColorTransform color;
};
struct DeformFrame : FrameCurve {
  std::vector<float> offsets;
};  // deformCount() pairs
struct ZOrderFrame : FrameCurve {
  std::vector<int> zOrder;
};  // slot index -> draw place, or empty
// Events and actions of one frame. Actions of a slot's display frame name that slot (`slot`),
// so they go to its child armature.
struct ActionFrame {
  unsigned int frame = 0;  // 0 .. the animation's frame count (its very end)
  std::vector<EventData> events;
  std::vector<ActionData*> actions;
};

// Where a play head time falls on an animation: the frame it is in and its exact place.
struct FramePlace {
  unsigned int frame = 0;  // floor(time x frame rate); the frame count at the end
  float position = 0.0f;   // time x frame rate, in frames
};

struct BoneTimelineData {
  std::vector<TranslateFrame> translate;
  std::vector<RotateFrame> rotate;
  std::vector<ScaleFrame> scale;
};

struct SlotTimelineData {
  std::vector<DisplayFrame> display;
  std::vector<ColorFrame> color;
};

struct DeformTimelineData {
  std::string skin;
  std::string slot;
  std::string display;
  DisplayData* mesh = nullptr;
  std::vector<DeformFrame> frames;
};

// What animation data shares with other timeline owners: its scale and offset.
class TimelineData : public BaseObject {
 public:
  float scale = 1.0f;
  float offset = 0.0f;

 protected:
  TimelineData() = default;
  void _onClear() override {
    scale = 1.0f;
    offset = 0.0f;
  }
};

class AnimationData : public TimelineData {
  DRAGONBONES_TYPE_INDEX(AnimationData)

 public:
  AnimationData() = default;
  ~AnimationData() override {
    _clearing = true;
    AnimationData::_onClear();
  }

  std::string name;
  unsigned int frameCount = 1;  // at least 1
  unsigned int playTimes = 1;   // 0: forever
  float position = 0.0f;        // seconds
  float duration = 0.0f;        // seconds of one play: frameCount / frameRate
  float fadeInTime = 0.0f;      // seconds
  unsigned int frameRate = 24;  // the armature's, which places the keys in time
  std::map<std::string, BoneTimelineData> boneTimelines;
  std::map<std::string, SlotTimelineData> slotTimelines;
  std::vector<DeformTimelineData> deformTimelines;
  std::vector<ZOrderFrame> zOrderFrames;
  std::vector<ActionFrame> actionFrames;  // in order of frame

  // The frame `time` (seconds into one play) falls in: floor(time x frame rate), and the frame
  // count from the animation's end on.
  FramePlace placeAt(float time) const;
  // When the play head reaches `frame` (the duration for the frame count and beyond).
  float frameTime(unsigned int frame) const;
  bool animatesBone(const std::string& bone) const { return boneTimelines.count(bone) != 0; }
  // Whether every event and action sits on frame 0 (their track has that one keyframe).
  bool actsAtStartOnly() const { return !actionFrames.empty() && actionFrames.back().frame == 0; }
  // The pose cache at `frameRate`, made on first use (again when the duration changed); null
  // when the animation is too long to cache at that rate.
  AnimationCache* _getCache(unsigned int frameRate);

 protected:
  void _onClear() override;
  void _forgetChild(BaseObject* child) override;

 private:
  std::map<unsigned int, AnimationCache> _caches;
};

class ArmatureData : public BaseObject {
  DRAGONBONES_TYPE_INDEX(ArmatureData)

 public:
  ArmatureData() = default;
  ~ArmatureData() override {
    _clearing = true;
    ArmatureData::_onClear();
  }

  std::string name;
  unsigned int frameRate = 0;
  unsigned int cacheFrameRate = 0;
  DragonBonesData* parent = nullptr;
  std::map<std::string, BoneData*> bones;
  std::map<std::string, SlotData*> slots;
  std::map<std::string, SkinData*> skins;
  std::map<std::string, AnimationData*> animations;
  std::vector<BoneData*> sortedBones;       // parents before children, file order otherwise
  std::vector<SlotData*> sortedSlots;       // draw order of the setup pose
  std::vector<std::string> animationNames;  // file order
  std::vector<ActionData*> defaultActions;
  SkinData* defaultSkin = nullptr;
  AnimationData* defaultAnimation = nullptr;

  BoneData* getBone(const std::string& boneName) const;
  SlotData* getSlot(const std::string& slotName) const;
  // The empty name gives the default skin or animation.
  SkinData* getSkin(const std::string& skinName) const;
  AnimationData* getAnimation(const std::string& animationName) const;
  SkinData* getDefaultSkin() const { return defaultSkin; }
  AnimationData* getDefaultAnimation() const { return defaultAnimation; }
  int boneIndex(const BoneData* bone) const;

  void addBone(BoneData* bone);
  void addSlot(SlotData* slot);
  void addSkin(SkinData* skin);
  void addAnimation(AnimationData* animation);

 protected:
  void _onClear() override;
  void _forgetChild(BaseObject* child) override;
};

class DragonBonesData : public BaseObject {
  DRAGONBONES_TYPE_INDEX(DragonBonesData)

 public:
  DragonBonesData() = default;
  ~DragonBonesData() override {
    _clearing = true;
    DragonBonesData::_onClear();
  }

  std::string name;
  std::string version;
  unsigned int frameRate = 0;
  std::map<std::string, ArmatureData*> armatures;
  std::vector<std::string> armatureNames;

  ArmatureData* getArmature(const std::string& armatureName) const;
  const std::vector<std::string>& getArmatureNames() const { return armatureNames; }
  // Ignores null, an empty name and a name already present.
  void addArmature(ArmatureData* armature);

  // Pools the data, or, while armatures built from it are alive (they read it), pools it when
  // the last of them goes.
  void dispose();
  bool isInUse() const { return _users != 0; }
  bool isDisposePending() const { return _disposePending; }
  void _addUser() { ++_users; }
  void _releaseUser();

 protected:
  void _onClear() override;
  void _forgetChild(BaseObject* child) override;

 private:
  unsigned int _users = 0;
  bool _disposePending = false;
};

}  // namespace dragonBones
