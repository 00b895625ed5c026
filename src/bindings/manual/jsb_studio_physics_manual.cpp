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

// The callable in a slot when it is one a setter made, else null.
template <typename Function>
const jsb_physics_contactCallback* heldCallable(const Function& slot) {
  return slot.template target<jsb_physics_contactCallback>();
}

void wrongCount(int line, size_t argc, int expected) {
  se::logError(
      "E/jsbridge (%d): [ERROR] (%s, %d): wrong number of arguments: %d, was expecting %d\n", line,
      SE_SOURCE_PATH, line, static_cast<int>(argc), expected);
}

void invalidNative(int line, const char* name) {
  jsb::reportDetail(SE_SOURCE_PATH, line, name, "Invalid Native Object");
}

// The four setters: one function apart from the slot they fill.
template <typename Slot>
bool setContactCallback(se::CallState& s, const SetterLines& lines, const char* name, Slot slot) {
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
  // The function the slot held before is let go, unless it is set again.
  const jsb_physics_contactCallback* before = heldCallable(slot.get(*listener));
  se::Object* previous = before && before->jsFunc.isObject() ? before->jsFunc.toObject() : nullptr;
  if (previous && previous != function && self) self->releaseKept(previous);
  if (!function) {
    slot.set(*listener, {});
    return true;
  }
  if (function != previous && self) self->keepAlive(function);
  jsb_physics_contactCallback callable;
  callable.jsThis.setObject(self, false);
  callable.jsFunc.setObject(function, false);
  slot.set(*listener, std::move(callable));
  return true;
}

// A slot of the listener: how to read it and how to fill it.
template <typename Getter, typename Setter>
struct Slot {
  Getter get;
  Setter set;
};
template <typename Getter, typename Setter>
Slot<Getter, Setter> slotOf(Getter get, Setter set) {
  return {get, set};
}

// The getters: the native test, then the vector the native object owns as a new array.
template <typename Native, typename Read>
bool arrayGetter(se::CallState& s, int line, const char* name, Read read) {
  auto* native = static_cast<Native*>(s.nativeThis());
  if (!native) {
    invalidNative(line, name);
    return false;
  }
  read(*native, &s.rval());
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
  return setContactCallback(
      s, kPreSolveLines, "js_studio_PhysicsContactListener_setPreSolve",
      slotOf(
          [](PhysicsContactListener & l) -> const auto& { return l.getPreSolve(); },
          [](PhysicsContactListener& l, PhysicsContactListener::ContactCallback f) {
            l.setPreSolve(std::move(f));
          }));
}

bool js_studio_PhysicsContactListener_setPostSolve(se::CallState& s) {
  return setContactCallback(
      s, kPostSolveLines, "js_studio_PhysicsContactListener_setPostSolve",
      slotOf(
          [](PhysicsContactListener & l) -> const auto& { return l.getPostSolve(); },
          [](PhysicsContactListener& l, PhysicsContactListener::PostSolveCallback f) {
            l.setPostSolve(std::move(f));
          }));
}

bool js_studio_PhysicsContactListener_setBeginContact(se::CallState& s) {
  return setContactCallback(
      s, kBeginContactLines, "js_studio_PhysicsContactListener_setBeginContact",
      slotOf(
          [](PhysicsContactListener & l) -> const auto& { return l.getBeginContact(); },
          [](PhysicsContactListener& l, PhysicsContactListener::ContactCallback f) {
            l.setBeginContact(std::move(f));
          }));
}

bool js_studio_PhysicsContactListener_setEndContact(se::CallState& s) {
  return setContactCallback(
      s, kEndContactLines, "js_studio_PhysicsContactListener_setEndContact",
      slotOf(
          [](PhysicsContactListener & l) -> const auto& { return l.getEndContact(); },
          [](PhysicsContactListener& l, PhysicsContactListener::ContactCallback f) {
            l.setEndContact(std::move(f));
          }));
}

namespace {

bool js_studio_PhysicsAABBQueryCallback_getFixtures(se::CallState& s) {
  return arrayGetter<studio::PhysicsAABBQueryCallback>(
      s, kQueryFixturesLine, "js_studio_PhysicsAABBQueryCallback_getFixtures",
      [](const studio::PhysicsAABBQueryCallback& q, se::Value* out) {
        array_of_b2Fixture_to_seval(q.getFixtures(), out);
      });
}

bool js_studio_PhysicsRayCastCallback_getFixtures(se::CallState& s) {
  return arrayGetter<studio::PhysicsRayCastCallback>(
      s, kRayFixturesLine, "js_studio_PhysicsRayCastCallback_getFixtures",
      [](const studio::PhysicsRayCastCallback& r, se::Value* out) {
        array_of_b2Fixture_to_seval(r.getFixtures(), out);
      });
}

bool js_studio_PhysicsRayCastCallback_getPoints(se::CallState& s) {
  return arrayGetter<studio::PhysicsRayCastCallback>(
      s, kRayPointsLine, "js_studio_PhysicsRayCastCallback_getPoints",
      [](const studio::PhysicsRayCastCallback& r, se::Value* out) {
        array_of_b2Vec2_to_seval(r.getPoints(), out);
      });
}

bool js_studio_PhysicsRayCastCallback_getNormals(se::CallState& s) {
  return arrayGetter<studio::PhysicsRayCastCallback>(
      s, kRayNormalsLine, "js_studio_PhysicsRayCastCallback_getNormals",
      [](const studio::PhysicsRayCastCallback& r, se::Value* out) {
        array_of_b2Vec2_to_seval(r.getNormals(), out);
      });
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
