#include "bindings/manual/jsb_touch_dispatch_hooks.h"

#include <unordered_set>

#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_conversions.h"
#include "engine/base/Director.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventTouch.h"
#include "engine/base/Touch.h"

namespace {

// The touches whose script objects the hooks rooted. A rooted object holds its touch, so every
// touch in here is alive.
std::unordered_set<gale::Touch*>& rootedTouches() {
  static std::unordered_set<gale::Touch*> touches;
  return touches;
}

// The event as a touch event with one of `codes`, else null (a plain ge.Event of the touch type
// carries no touches).
gale::EventTouch* touchEventWith(gale::Event* event, std::initializer_list<int> codes) {
  if (!event || event->getType() != gale::Event::Type::TOUCH) return nullptr;
  auto* touchEvent = dynamic_cast<gale::EventTouch*>(event);
  if (!touchEvent) return nullptr;
  const int code = static_cast<int>(touchEvent->getEventCode());
  for (int wanted : codes)
    if (code == wanted) return touchEvent;
  return nullptr;
}

bool engineUsable() {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  return engine->isValid() && js_gale_Touch_class;
}

void onBeforeTouchDispatch(gale::Event* event) {
  gale::EventTouch* touchEvent =
      touchEventWith(event, {static_cast<int>(gale::EventTouch::EventCode::BEGAN)});
  if (!touchEvent || !engineUsable()) return;
  v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
  for (gale::Touch* touch : touchEvent->getTouches()) {
    if (rootedTouches().count(touch)) continue;
    se::Value object;
    native_ptr_to_seval<gale::Touch>(touch, js_gale_Touch_class, &object);
    if (!object.isObject()) continue;
    object.toObject()->root();
    rootedTouches().insert(touch);
  }
}

void onAfterTouchDispatch(gale::Event* event) {
  gale::EventTouch* touchEvent =
      touchEventWith(event, {static_cast<int>(gale::EventTouch::EventCode::ENDED),
                             static_cast<int>(gale::EventTouch::EventCode::CANCELLED)});
  if (!touchEvent || !se::ScriptEngine::getInstance()->isValid()) return;
  v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
  // A copy: unrooting may let a touch go.
  const std::vector<gale::Touch*> touches = touchEvent->getTouches();
  for (gale::Touch* touch : touches) {
    if (!rootedTouches().erase(touch)) continue;
    auto it = se::NativePtrToObjectMap::find(native_ptr_key(touch));
    if (it != se::NativePtrToObjectMap::end()) it->second->unroot();
  }
}

}  // namespace

void js_gale_manual_registerTouchDispatchHooks() {
  gale::EventDispatcher* dispatcher = gale::Director::getInstance()->getEventDispatcher();
  if (!dispatcher) return;
  dispatcher->setBeforeDispatchEventHook(gale::Event::Type::TOUCH, onBeforeTouchDispatch);
  dispatcher->setAfterDispatchEventHook(gale::Event::Type::TOUCH, onAfterTouchDispatch);
  // The engine's cleanup finalizes every script object, rooted or not.
  se::ScriptEngine::getInstance()->addAfterCleanupHook([] { rootedTouches().clear(); });
}
