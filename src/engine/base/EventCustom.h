#pragma once

#include <string>

#include "engine/base/Event.h"

namespace gale {

// An event identified by its name, delivered to the custom listeners of that name. The user data
// pointer belongs to the sender and is only passed along.
class EventCustom : public Event {
 public:
  explicit EventCustom(const std::string& eventName);

  const std::string& getEventName() const { return _eventName; }
  void setUserData(void* data) { _userData = data; }
  void* getUserData() const { return _userData; }

 private:
  std::string _eventName;
  void* _userData = nullptr;
};

}  // namespace gale
