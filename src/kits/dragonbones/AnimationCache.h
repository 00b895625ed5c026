#pragma once

#include <cstddef>
#include <vector>

#include "kits/dragonbones/Geometry.h"

namespace dragonBones {

class DisplayData;

// A bone's pose in armature space at a cached frame.
struct CachedBonePose {
  Transform global;
  Matrix matrix;
};

// A slot at a cached frame: what the animation set on it, and its pose for the display it
// showed then.
struct CachedSlotPose {
  bool setsDisplay = false;
  int displayIndex = -1;
  bool setsColor = false;
  ColorTransform color;
  bool setsDeform = false;
  std::vector<float> deform;
  int zOrder = 0;
  const DisplayData* display = nullptr;
  Matrix matrix;
  Transform global;
  std::vector<float> meshVertices;
};

// Every bone and slot of an armature at one cached frame, in the armature data's orders.
struct CachedFrame {
  bool filled = false;
  bool ordersSlots = false;  // the animation sets the draw order
  std::vector<CachedBonePose> bones;
  std::vector<CachedSlotPose> slots;
};

// The poses of one animation at a fixed frame rate, filled as plays reach each frame and shared
// by every armature built from the same data. Frame k holds the pose at k / frameRate seconds
// (the last one at the animation's end); a play head reads the frame nearest to it.
class AnimationCache {
 public:
  // Longer animations (at their rate) are not cached.
  static constexpr size_t kMaxFrames = 10000;

  AnimationCache(unsigned int frameRate, float duration);

  // Whether the animation has this many frames at most at this rate.
  static bool fits(unsigned int frameRate, float duration);
  unsigned int frameRate() const { return _frameRate; }
  float duration() const { return _duration; }
  // The frame for play head time `time` and the time it holds the pose of.
  CachedFrame& frameAt(float time, float* frameTime);
  size_t frameCount() const { return _frames.size(); }
  size_t filledFrameCount() const;

 private:
  unsigned int _frameRate;
  float _duration;
  std::vector<CachedFrame> _frames;
};

}  // namespace dragonBones
