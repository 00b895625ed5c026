#pragma once

#include <string>

#include "kits/dragonbones/BaseObject.h"

namespace dragonBones {

class AnimationState;
class Armature;
class Bone;
class Slot;

// One event of an armature's advance, handed to its display (sound events to the sound-event
// display) and pooled right after.
class EventObject : public BaseObject {
  DRAGONBONES_TYPE_INDEX(EventObject)

 public:
  static const char* const START;          // a state's first advance
  static const char* const LOOP_COMPLETE;  // each finished play
  static const char* const COMPLETE;       // after the last play's loopComplete
  static const char* const FADE_IN;
  static const char* const FADE_IN_COMPLETE;
  static const char* const FADE_OUT;
  static const char* const FADE_OUT_COMPLETE;
  static const char* const FRAME_EVENT;
  static const char* const SOUND_EVENT;

  EventObject() = default;
  ~EventObject() override {
    _clearing = true;
    EventObject::_onClear();
  }

  std::string type;
  std::string name;
  Armature* armature = nullptr;
  Bone* bone = nullptr;
  Slot* slot = nullptr;
  AnimationState* animationState = nullptr;

 protected:
  void _onClear() override;
};

// What receives an armature's events.
class IEventDispatcher {
 public:
  virtual ~IEventDispatcher() = default;
  virtual void _dispatchEvent(const std::string& type, EventObject* value) = 0;
  virtual bool hasEvent(const std::string& type) const = 0;
};

}  // namespace dragonBones
