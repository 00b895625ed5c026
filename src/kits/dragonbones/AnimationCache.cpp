/*
 * Turns a play head time into the nearest entry of a frame list sized once at construction;
 * entries start unfilled, and filling them is left to the caller.
 */
#include "kits/dragonbones/AnimationCache.h"

#include <algorithm>
#include <cmath>

namespace dragonBones {

namespace {

// Frames from 0 to the animation's end; the tolerance keeps an end that falls on a frame from
// losing it to rounding.
double framesIn(unsigned int frameRate, float duration) {
  const double frames = static_cast<double>(duration) * frameRate;
  // At 24 frames a second, 0.5 s gives 12 + 1 = 13 frames; a zero, negative or non-finite length
  // still gives one, so size() - 1 cannot wrap.
  return std::isfinite(frames) && frames > 0.0 ? std::floor(frames + 1e-3) + 1.0 : 1.0;
}

}  // namespace

bool AnimationCache::fits(unsigned int frameRate, float duration) {
  return frameRate != 0 && framesIn(frameRate, duration) <= static_cast<double>(kMaxFrames);
}

AnimationCache::AnimationCache(unsigned int frameRate, float duration)
    : _frameRate(frameRate),
      _duration(duration),
      _frames(static_cast<size_t>(
          std::min(framesIn(frameRate, duration), static_cast<double>(kMaxFrames)))) {}

CachedFrame& AnimationCache::frameAt(float time, float* frameTime) {
  const double rate = static_cast<double>(_frameRate);
  const double nearest = std::round(static_cast<double>(time) * rate);
  const size_t last = _frames.size() - 1;
  size_t k = 0;
  // Compared as doubles before the cast: a huge time takes the last frame, while a negative or NaN
  // one fails both tests and keeps 0.
  if (nearest >= static_cast<double>(last)) {
    k = last;
  } else if (nearest > 0.0) {
    k = static_cast<size_t>(nearest);
  }
  *frameTime = std::min(static_cast<float>(static_cast<double>(k) / rate), _duration);
  // At rate 0 the division is 0 / 0, a NaN that std::min passes through; this makes it 0.
  if (!(*frameTime >= 0.0f)) *frameTime = 0.0f;
  return _frames[k];
}

size_t AnimationCache::filledFrameCount() const {
  return static_cast<size_t>(std::count_if(_frames.begin(), _frames.end(),
                                           [](const CachedFrame& frame) { return frame.filled; }));
}

}  // namespace dragonBones
