/*
 * Defines the event type strings and resets an event for reuse, first taking it out of the queue
 * it may still wait in.
 */
#include "kits/dragonbones/EventObject.h"

#include "kits/dragonbones/EventQueue.h"

namespace dragonBones {

const char* const EventObject::START = "start";
const char* const EventObject::LOOP_COMPLETE = "loopComplete";
const char* const EventObject::COMPLETE = "complete";
const char* const EventObject::FADE_IN = "fadeIn";
const char* const EventObject::FADE_IN_COMPLETE = "fadeInComplete";
const char* const EventObject::FADE_OUT = "fadeOut";
const char* const EventObject::FADE_OUT_COMPLETE = "fadeOutComplete";
const char* const EventObject::FRAME_EVENT = "frameEvent";
const char* const EventObject::SOUND_EVENT = "soundEvent";

void EventObject::_onClear() {
  // Must come before the resets below, while _queueIndex still holds the event's place in the
  // queue. The armature, bone, slot and state are only referred to, so they are dropped without
  // being returned.
  if (_queue != nullptr) _queue->remove(this);
  _queue = nullptr;
  _queueIndex = 0;
  _orphaned = false;
  type.clear();
  name.clear();
  armature = nullptr;
  bone = nullptr;
  slot = nullptr;
  animationState = nullptr;
}

}  // namespace dragonBones
