#pragma once

#include <vector>

#include "engine/base/Event.h"

namespace gale {

class Touch;

// The touches of one phase of a touch sequence. The event holds one reference on each of its
// touches, so a touch lives at least as long as an event that carries it.
class EventTouch : public Event {
 public:
  // The numbering crosses to script and is fixed.
  enum class EventCode : int {
    BEGAN = 0,
    MOVED = 1,
    ENDED = 2,
    CANCELLED = 3,
  };
  EventTouch();
  ~EventTouch() override;

  EventCode getEventCode() const { return _eventCode; }
  void setEventCode(EventCode code) { _eventCode = code; }

  const std::vector<Touch*>& getTouches() const { return _touches; }
  // Replaces the touches (null elements are dropped, duplicates kept once).
  void setTouches(const std::vector<Touch*>& touches);

  // Ready for another dispatch: the stopped flag and the current target are cleared, the code
  // goes back to BEGAN and the touches are let go.
  void reset() override;

 private:
  EventCode _eventCode = EventCode::BEGAN;
  std::vector<Touch*> _touches;
};

}  // namespace gale
