#include "bindings/manual/jsb_studio_physics_manual.h"

#include <box2d/box2d.h>

#include <utility>
#include <vector>

#include "bindings/auto/jsb_box2d_auto.h"
#include "bindings/auto/jsb_studio_physics_auto.h"
#include "bindings/manual/jsb_box2d_manual.h"
#include "bindings/manual/jsb_box2d_object_life.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_object_release.h"
#include "engine/2d/Node.h"
#include "engine/studio/GraphicsNode.h"
#include "engine/studio/PhysicsContactListener.h"
#include "engine/studio/PhysicsDebugDraw.h"
#include "engine/studio/PhysicsQueryCallbacks.h"
#include "engine/studio/PhysicsUtils.h"

using studio::PhysicsContactImpulse;
using studio::PhysicsContactListener;

namespace {

// The lines these functions' reports are known by (their own sites, not this file's lines).
struct SetterLines {
  int noNative, count, entry;
};
constexpr SetterLines kPreSolveLines{45, 85, 88};
constexpr SetterLines kPostSolveLines{93, 140, 143};
constexpr SetterLines kBeginContactLines{148, 195, 198};
constexpr SetterLines kEndContactLines{203, 242, 245};
// The getters' native test and entry.
constexpr int kQueryFixturesLine = 252, kRayFixturesLine = 265, kRayPointsLine = 278,
              kRayNormalsLine = 291;

// The callable a setter puts in a slot: the listener's script object (`this` of the calls) and
// the function, both held without a root (the function lives through keepAlive).
struct jsb_physics_contactCallback {
  se::Value jsThis;
  se::Value jsFunc;

  void operator()(b2Contact* contact) const { invoke(contact, nullptr); }
  void operator()(b2Contact* contact, const PhysicsContactImpulse* impulse) const {
    invoke(contact, impulse);
  }

 private:
  void invoke(b2Contact* contact, const PhysicsContactImpulse* impulse) const {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    if (!engine->isValid() || engine->isInCleanup() || !jsFunc.isObject()) return;
    engine->flushPendingException();
    v8::HandleScope scope(engine->getIsolate());
    se::Object* self = jsThis.isObject() ? jsThis.toObject() : nullptr;
    se::ValueList args(impulse ? 2 : 1);
    native_ptr_to_rooted_seval<b2Contact>(contact, js_box2dclasses_b2Contact_class, &args[0]);
    if (impulse) {
      bool known = false;
      native_ptr_to_seval<const PhysicsContactImpulse>(
          impulse, js_studio_physics_PhysicsContactImpulse_class, &args[1], &known);
      // The listener keeps its impulse object for as long as it lives itself.
      if (!known && self && args[1].isObject()) self->keepAlive(args[1].toObject());
    }
    // A throw is reported by the call; the step goes on.
    jsFunc.toObject()->call(args, self);
  }
};

void wrongCount(int line, size_t argc, int expected) {
  se::logError(
      "E/jsbridge (%d): [ERROR] (%s, %d): wrong number of arguments: %d, was expecting %d\n", line,
      SE_SOURCE_PATH, line, static_cast<int>(argc), expected);
}

void invalidNative(int line, const char* name) {
  jsb::reportDetail(SE_SOURCE_PATH, line, name, "Invalid Native Object");
}

// The function the callable in `slot` calls, when a setter made it; else null.
template <typename Slot>
se::Object* functionIn(const Slot& slot) {
  const auto* callable = slot.template target<jsb_physics_contactCallback>();
  return callable && callable->jsFunc.isObject() ? callable->jsFunc.toObject() : nullptr;
}

// Whether `a` and `b` stand for the same script function (each call of a setter may hand the
// same function over through another se::Object).
bool sameFunction(se::Object* a, se::Object* b) {
  if (!a || !b) return false;
  if (a == b) return true;
  return !a->isReleased() && !b->isReleased() && a->v8Object() == b->v8Object();
}

// Whether one of the listener's slots calls `function`.
bool holds(const PhysicsContactListener& listener, se::Object* function) {
  return sameFunction(functionIn(listener.getBeginContact()), function) ||
         sameFunction(functionIn(listener.getEndContact()), function) ||
         sameFunction(functionIn(listener.getPreSolve()), function) ||
         sameFunction(functionIn(listener.getPostSolve()), function);
}

// The four setters: one function apart from the slot they fill (read with `get`, filled with
// `set`).
template <typename Callback>
bool setContactCallback(se::CallState& s, const SetterLines& lines, const char* name,
                        const Callback& (PhysicsContactListener::*get)() const,
                        void (PhysicsContactListener::*set)(Callback)) {
  auto* listener = static_cast<PhysicsContactListener*>(s.nativeThis());
  if (!listener) {
    invalidNative(lines.noNative, name);
    return false;
  }
  const se::ValueList& args = s.args();
  if (args.size() != 1) {
    wrongCount(lines.count, args.size(), 1);
    return false;
  }
  se::Object* self = s.thisObject();
  se::Object* function =
      args[0].isObject() && args[0].toObject()->isFunction() ? args[0].toObject() : nullptr;
  // The listener's object keeps each function one of its slots holds alive, once, however many
  // slots hold it; a function no slot holds any more is let go.
  se::Object* previous = functionIn((listener->*get)());
  if (previous) previous->incRef();
  const bool alreadyKept = function && holds(*listener, function);
  if (function) {
    jsb_physics_contactCallback callable;
    callable.jsThis.setObject(self, false);
    callable.jsFunc.setObject(function, false);
    (listener->*set)(Callback(std::move(callable)));
  } else {
    (listener->*set)(Callback());
  }
  if (self && function && !alreadyKept) self->keepAlive(function);
  if (previous) {
    if (self && !holds(*listener, previous)) self->releaseKept(previous);
    previous->decRef();
  }
  return true;
}

// The getters: the native test, then the vector the native object owns as a new array.
template <typename Native, typename Vector>
bool arrayGetter(se::CallState& s, int line, const char* name,
                 const Vector& (Native::*read)() const,
                 bool (*convert)(const Vector&, se::Value*)) {
  auto* native = static_cast<Native*>(s.nativeThis());
  if (!native) {
    invalidNative(line, name);
    return false;
  }
  convert((native->*read)(), &s.rval());
  return true;
}

gale::Node* nodeOfBody(b2Body* body) {
  // Only a user object still bound to its native, and only an engine node: the node's script
  // object holds a reference on it, so it is alive.
  se::Object* user = jsb::box2d::bodyUserObject(body);
  return user ? jsb::detail::checkedNative<gale::Node>(user) : nullptr;
}

}  // namespace

bool js_studio_PhysicsContactListener_setPreSolve(se::CallState& s) {
  return setContactCallback(s, kPreSolveLines, "js_studio_PhysicsContactListener_setPreSolve",
                            &PhysicsContactListener::getPreSolve,
                            &PhysicsContactListener::setPreSolve);
}

bool js_studio_PhysicsContactListener_setPostSolve(se::CallState& s) {
  return setContactCallback(s, kPostSolveLines, "js_studio_PhysicsContactListener_setPostSolve",
                            &PhysicsContactListener::getPostSolve,
                            &PhysicsContactListener::setPostSolve);
}

bool js_studio_PhysicsContactListener_setBeginContact(se::CallState& s) {
  return setContactCallback(
      s, kBeginContactLines, "js_studio_PhysicsContactListener_setBeginContact",
      &PhysicsContactListener::getBeginContact, &PhysicsContactListener::setBeginContact);
}

bool js_studio_PhysicsContactListener_setEndContact(se::CallState& s) {
  return setContactCallback(s, kEndContactLines, "js_studio_PhysicsContactListener_setEndContact",
                            &PhysicsContactListener::getEndContact,
                            &PhysicsContactListener::setEndContact);
}

namespace {

bool js_studio_PhysicsAABBQueryCallback_getFixtures(se::CallState& s) {
  return arrayGetter(s, kQueryFixturesLine, "js_studio_PhysicsAABBQueryCallback_getFixtures",
                     &studio::PhysicsAABBQueryCallback::getFixtures, array_of_b2Fixture_to_seval);
}

bool js_studio_PhysicsRayCastCallback_getFixtures(se::CallState& s) {
  return arrayGetter(s, kRayFixturesLine, "js_studio_PhysicsRayCastCallback_getFixtures",
                     &studio::PhysicsRayCastCallback::getFixtures, array_of_b2Fixture_to_seval);
}

bool js_studio_PhysicsRayCastCallback_getPoints(se::CallState& s) {
  return arrayGetter(s, kRayPointsLine, "js_studio_PhysicsRayCastCallback_getPoints",
                     &studio::PhysicsRayCastCallback::getPoints, array_of_b2Vec2_to_seval);
}

bool js_studio_PhysicsRayCastCallback_getNormals(se::CallState& s) {
  return arrayGetter(s, kRayNormalsLine, "js_studio_PhysicsRayCastCallback_getNormals",
                     &studio::PhysicsRayCastCallback::getNormals, array_of_b2Vec2_to_seval);
}

// Entries: the receiver must be an object of the class (or a subclass).
#define STUDIO_PHYSICS_ENTRY(body, cls, line)                          \
  void body##_entry(const v8::FunctionCallbackInfo<v8::Value>& info) { \
    jsb::runMethodEntry(info, body, cls, #body, SE_SOURCE_PATH, line); \
  }

STUDIO_PHYSICS_ENTRY(js_studio_PhysicsContactListener_setPreSolve,
                     js_studio_physics_PhysicsContactListener_class, kPreSolveLines.entry)
STUDIO_PHYSICS_ENTRY(js_studio_PhysicsContactListener_setPostSolve,
                     js_studio_physics_PhysicsContactListener_class, kPostSolveLines.entry)
STUDIO_PHYSICS_ENTRY(js_studio_PhysicsContactListener_setBeginContact,
                     js_studio_physics_PhysicsContactListener_class, kBeginContactLines.entry)
STUDIO_PHYSICS_ENTRY(js_studio_PhysicsContactListener_setEndContact,
                     js_studio_physics_PhysicsContactListener_class, kEndContactLines.entry)
STUDIO_PHYSICS_ENTRY(js_studio_PhysicsAABBQueryCallback_getFixtures,
                     js_studio_physics_PhysicsAABBQueryCallback_class, kQueryFixturesLine)
STUDIO_PHYSICS_ENTRY(js_studio_PhysicsRayCastCallback_getFixtures,
                     js_studio_physics_PhysicsRayCastCallback_class, kRayFixturesLine)
STUDIO_PHYSICS_ENTRY(js_studio_PhysicsRayCastCallback_getPoints,
                     js_studio_physics_PhysicsRayCastCallback_class, kRayPointsLine)
STUDIO_PHYSICS_ENTRY(js_studio_PhysicsRayCastCallback_getNormals,
                     js_studio_physics_PhysicsRayCastCallback_class, kRayNormalsLine)

#undef STUDIO_PHYSICS_ENTRY

}  // namespace

void js_studio_physics_PhysicsContactListener_finalize(void* native) {
  jsb::finalizeNonRefCounted<PhysicsContactListener>(native, [](PhysicsContactListener* listener) {
    // The impulse is the listener's: its object must not outlive it bound.
    jsb::unbindDestroyedNative(const_cast<PhysicsContactImpulse*>(listener->getImpulse()));
    delete listener;
  });
}

namespace jsb {
namespace studio_physics {

bool drawerParent(se::CallState&, const ReportSite& site, studio::PhysicsDebugDraw* draw,
                  gale::Node* const& node) {
  for (const gale::Node* n = node; n; n = n->getParent())
    if (n == static_cast<const gale::Node*>(draw->getDrawer())) {
      report(site, " : Error processing arguments");
      return false;
    }
  return true;
}

}  // namespace studio_physics
}  // namespace jsb

bool js_studio_physics_manual_register_all(se::Object* /*global*/) {
  studio::PhysicsUtils::setNodeResolver(nodeOfBody);
  if (se::Object* proto = js_studio_physics_PhysicsContactListener_prototype) {
    proto->defineFunction("setPreSolve", js_studio_PhysicsContactListener_setPreSolve_entry);
    proto->defineFunction("setPostSolve", js_studio_PhysicsContactListener_setPostSolve_entry);
    proto->defineFunction("setBeginContact",
                          js_studio_PhysicsContactListener_setBeginContact_entry);
    proto->defineFunction("setEndContact", js_studio_PhysicsContactListener_setEndContact_entry);
  }
  if (se::Object* proto = js_studio_physics_PhysicsAABBQueryCallback_prototype)
    proto->defineFunction("getFixtures", js_studio_PhysicsAABBQueryCallback_getFixtures_entry);
  if (se::Object* proto = js_studio_physics_PhysicsRayCastCallback_prototype) {
    proto->defineFunction("getFixtures", js_studio_PhysicsRayCastCallback_getFixtures_entry);
    proto->defineFunction("getPoints", js_studio_PhysicsRayCastCallback_getPoints_entry);
    proto->defineFunction("getNormals", js_studio_PhysicsRayCastCallback_getNormals_entry);
  }
  se::ScriptEngine::getInstance()->flushPendingException();
  return true;
}
