#include "engine/base/EventListener.h"

namespace gale {

EventListener::~EventListener() = default;

bool EventListener::init(Type type, const ListenerID& listenerID) {
  _type = type;
  _listenerID = listenerID;
  return true;
}

bool EventListener::checkAvailable() { return !_listenerID.empty(); }

}  // namespace gale
