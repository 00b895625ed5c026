#pragma once

#include <cstddef>
#include <string>

#include "kits/dragonbones/BaseObject.h"

namespace dragonBones {

class AnimationState;
class Armature;
class Bone;
class EventQueue;
class Slot;

// One event of an armature's advance, queued on the event queue of the armature's clock, handed
// to its display (sound events to the sound-event display) when the queue is emptied, and
// pooled right after. The armature that queued it owns it until then.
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

  // Where the event waits (null once out of a queue), and its place there.
  EventQueue* _queue = nullptr;
  size_t _queueIndex = 0;
  // Its armature went while it was being delivered: nobody receives it again.
  bool _orphaned = false;

 protected:
  // Takes the event out of its queue.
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
