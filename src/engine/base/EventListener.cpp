/*
 * Gives each listener a serial number in one shared registry for as long as it lives, and stores
 * the type and listener id that the concrete kinds hand down from their own init.
 */
#include "engine/base/EventListener.h"

#include "engine/base/EventDispatcher.h"
#include "engine/base/SerialRegistry.h"

namespace gale {

namespace {
// Never destroyed: listeners may outlive static destruction at exit.
SerialRegistry<EventListener>& registry() {
  static auto* instance = new SerialRegistry<EventListener>();
  return *instance;
}
}  // namespace

EventListener::EventListener() : _serial(registry().add(this)) {}

EventListener::~EventListener() { registry().remove(_serial); }

EventListener* EventListener::findBySerial(uint64_t serial) { return registry().find(serial); }

bool EventListener::init(Type type, const ListenerID& listenerID) {
  _type = type;
  _listenerID = listenerID;
  return true;
}

bool EventListener::initForType(Type type) {
  return init(type, EventDispatcher::listenerIDForType(type));
}

// The id stays empty until init stores one, so an uninitialised listener reports itself
// unavailable.
bool EventListener::checkAvailable() { return !_listenerID.empty(); }

}  // namespace gale
