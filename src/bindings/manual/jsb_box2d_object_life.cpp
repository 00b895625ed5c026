#include "bindings/manual/jsb_box2d_object_life.h"

#include <box2d/box2d.h>

#include <array>
#include <new>
#include <unordered_map>
#include <utility>

#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/CleanupTask.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_node_keep.h"
#include "bindings/manual/jsb_object_release.h"
#include "bindings/manual/jsb_template.h"
#include "engine/studio/PhysicsUtils.h"

namespace {

// A keep-alive link made through se::Object::keepAlive: `owner` keeps `target` alive. Both
// se::Objects carry one reference of the link, so they can be let go later whatever script did.
struct Kept {
  se::Object* owner = nullptr;
  se::Object* target = nullptr;
};

struct UserObject {
  Kept kept;
  void* pointer = nullptr;
};

using WorldSlots = std::array<Kept, static_cast<size_t>(jsb::box2d::WorldSlot::kCount)>;

// The tables belong to one run of the script engine: its cleanup empties them (the objects they
// name are about to go), registered on first use in each run.
std::unordered_map<b2World*, WorldSlots>& worldSlots() {
  static std::unordered_map<b2World*, WorldSlots> table;
  return table;
}
std::unordered_map<b2Body*, UserObject>& userObjects() {
  static std::unordered_map<b2Body*, UserObject> table;
  return table;
}
// The bodies, fixtures and joints whose script object their world's script object keeps (owner:
// the world's object, target: theirs), through a hidden link of jsb_node_keep; by native.
std::unordered_map<void*, Kept>& keptByWorld() {
  static std::unordered_map<void*, Kept> table;
  return table;
}
bool g_cleanupHookSet = false;

void dropReferences(const Kept& kept) {
  if (kept.owner) kept.owner->decRef();
  if (kept.target) kept.target->decRef();
}

void forgetTables() {
  for (auto& [world, slots] : worldSlots())
    for (const Kept& kept : slots) dropReferences(kept);
  worldSlots().clear();
  for (auto& [body, user] : userObjects()) dropReferences(user.kept);
  userObjects().clear();
  for (auto& [native, kept] : keptByWorld()) dropReferences(kept);
  keptByWorld().clear();
  g_cleanupHookSet = false;
}

void ensureCleanupHook() {
  if (g_cleanupHookSet) return;
  g_cleanupHookSet = true;
  se::ScriptEngine::getInstance()->addBeforeCleanupHook(forgetTables);
}

bool scriptRuns() {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  return engine->isValid() && !engine->isInCleanup();
}

Kept keep(se::Object* owner, se::Object* target) {
  if (!owner || !target) return {};
  owner->keepAlive(target);
  owner->incRef();
  target->incRef();
  return {owner, target};
}

// Undoes a link now. Calls script (the game's unregister function): never from inside Box2D.
void letGoNow(const Kept& kept) {
  if (kept.owner && kept.target && scriptRuns() && !kept.owner->isReleased() &&
      !kept.target->isReleased())
    kept.owner->releaseKept(kept.target);
  dropReferences(kept);
}

// Undoes a link once the current library call is over: when the autorelease pool is next
// cleared.
void letGoLater(const Kept& kept) {
  if (!kept.owner && !kept.target) return;
  CleanupTask::pushToAutoreleasePool([kept] { letGoNow(kept); });
}

void dropUserObject(b2Body* body) {
  auto it = userObjects().find(body);
  if (it == userObjects().end()) return;
  const Kept kept = it->second.kept;
  userObjects().erase(it);
  letGoLater(kept);
}

// The world's object lets the object of `native` (a body, fixture or joint) go (at the next
// refresh of what nodes keep, so this is safe inside Box2D and inside a collection).
void dropWorldKeep(void* native) {
  auto it = keptByWorld().find(native);
  if (it == keptByWorld().end()) return;
  const Kept kept = it->second;
  keptByWorld().erase(it);
  jsb::releaseForNode(kept.owner, kept.target);
  dropReferences(kept);
}

void dropWorldSlots(b2World* world) {
  auto it = worldSlots().find(world);
  if (it == worldSlots().end()) return;
  const WorldSlots slots = it->second;
  worldSlots().erase(it);
  for (const Kept& kept : slots) letGoNow(kept);
}

b2World* worldOf(b2Body* body) { return body->GetWorld(); }
b2World* worldOf(b2Fixture* fixture) { return fixture->GetBody()->GetWorld(); }
b2World* worldOf(b2Joint* joint) { return joint->GetBodyA()->GetWorld(); }

// The one script object of `native` (a body, fixture or joint) into *ret, as the header says.
template <typename T>
bool keptByWorldToSeval(T* native, se::Value* ret) {
  if (!native) {
    ret->setNull();
    return true;
  }
  auto bound = se::NativePtrToObjectMap::find(native);
  if (bound != se::NativePtrToObjectMap::end()) {
    ret->setObject(bound->second, false);
    return true;
  }
  // A world whose script object is gone is about to be deleted: the objects of what it holds are
  // rooted until then, as Box2D's contacts and shapes.
  auto world = se::NativePtrToObjectMap::find(worldOf(native));
  if (world == se::NativePtrToObjectMap::end() || !scriptRuns())
    return native_ptr_to_rooted_seval(native, ret);
  se::ScriptClass* cls = ClassTypeMap::find(native);
  se::Object* object = cls ? se::Object::createInstanceOf(cls) : nullptr;
  if (!object) {
    ret->setNull();
    return false;
  }
  // Rooted while *ret holds it, so the link below is made to a live object; the creation
  // reference belongs to the binding (its collection or the native's destruction gives it back).
  ret->setObject(object, true);
  object->setPrivateData(native);
  se::Object* owner = world->second;
  if (jsb::keepWithObject(owner, object)) {
    ensureCleanupHook();
    owner->incRef();
    object->incRef();
    keptByWorld()[native] = Kept{owner, object};
  } else {
    object->root();  // no link can be made now (a collection runs): as Box2D's other objects
  }
  return true;
}

}  // namespace

void jsb_box2d_onObjectDestroyed(void* object, int32_t kind, const char* typeName) {
  jsb_box2d_unbindDestroyedObject(object, kind, typeName);
}

void jsb_box2d_unbindDestroyedObject(void* object, int32_t kind, const char* /*typeName*/) {
  if (kind == e_destroyedBody || kind == e_destroyedFixture || kind == e_destroyedJoint)
    dropWorldKeep(object);
  if (kind == e_destroyedBody) {
    dropUserObject(static_cast<b2Body*>(object));
    studio::forgetDestroyedBody(static_cast<b2Body*>(object));
  }
  jsb::unbindDestroyedNative(object);
  // Whether or not script ever saw it: a new fixture at the same address must not inherit a
  // contact listener's registration or a query's result.
  if (kind == e_destroyedFixture) studio::forgetDestroyedFixture(static_cast<b2Fixture*>(object));
}

bool js_box2dclasses_b2World_constructor(se::CallState& s) {
  const se::ValueList& args = s.args();
  b2Vec2 gravity;
  if (!seval_to_b2Vec2(args.empty() ? se::Value() : args[0], &gravity)) {
    JSB_REPORT_BAD_ARGUMENTS("js_box2dclasses_b2World_constructor");
    return false;
  }
  auto* world = new (std::nothrow) b2World(gravity);
  if (!world) {
    jsb::reportFunction(SE_SOURCE_PATH, __LINE__, "js_box2dclasses_b2World_constructor",
                        " : out of memory");
    return false;
  }
  return jsb::bindNewNative(s, world, false);
}

void js_box2dclasses_b2World_finalize(void* native) {
  // Never inside the collection: the world goes when the autorelease pool is next cleared.
  jsb::finalizeNonRefCounted<b2World>(native, [](b2World* world) {
    CleanupTask::pushToAutoreleasePool([world] { jsb::box2d::destroyWorld(world); });
  });
}

namespace jsb {
namespace box2d {

void holdForWorld(se::CallState& s, b2World* world, WorldSlot slot, const se::Value& value) {
  se::Object* incoming = value.isObject() ? value.toObject() : nullptr;
  auto found = worldSlots().find(world);
  Kept* kept = found != worldSlots().end() ? &found->second[static_cast<size_t>(slot)] : nullptr;
  if ((kept ? kept->target : nullptr) == incoming) return;
  if (kept) {
    letGoNow(*kept);
    *kept = Kept{};
  }
  if (!incoming) return;
  ensureCleanupHook();
  worldSlots()[world][static_cast<size_t>(slot)] = keep(s.thisObject(), incoming);
}

se::Object* heldForWorld(b2World* world, WorldSlot slot) {
  auto found = worldSlots().find(world);
  return found != worldSlots().end() ? found->second[static_cast<size_t>(slot)].target : nullptr;
}

void setBodyUserObject(b2Body* body, se::Object* owner, se::Object* user, void* pointer) {
  body->GetUserData().pointer = reinterpret_cast<uintptr_t>(pointer);
  auto found = userObjects().find(body);
  if (found != userObjects().end()) {
    if (found->second.kept.target == user && found->second.pointer == pointer) return;
    const Kept before = found->second.kept;
    userObjects().erase(found);
    letGoNow(before);
  }
  if (!user || !pointer) return;
  ensureCleanupHook();
  userObjects()[body] = UserObject{keep(owner, user), pointer};
}

bool bodyToSeval(b2Body* body, se::Value* ret) { return keptByWorldToSeval(body, ret); }

bool fixtureToSeval(b2Fixture* fixture, se::Value* ret) { return keptByWorldToSeval(fixture, ret); }

bool jointToSeval(b2Joint* joint, se::Value* ret) { return keptByWorldToSeval(joint, ret); }

se::Object* bodyUserObject(b2Body* body) {
  auto found = userObjects().find(body);
  if (found == userObjects().end()) return nullptr;
  se::Object* user = found->second.kept.target;
  auto bound = se::NativePtrToObjectMap::find(found->second.pointer);
  if (bound == se::NativePtrToObjectMap::end() || bound->second != user) return nullptr;
  return user;
}

void destroyWorld(b2World* world) {
  dropWorldSlots(world);
  // The world's fixtures go through the object-destroyed hook; its joints and bodies do not.
  for (b2Joint* joint = world->GetJointList(); joint; joint = joint->GetNext())
    dropWorldKeep(joint);
  for (b2Body* body = world->GetBodyList(); body; body = body->GetNext()) {
    dropWorldKeep(body);
    dropUserObject(body);
    studio::forgetDestroyedBody(body);
  }
  if (scriptRuns()) {
    // Box2D reports only fixtures and their shapes when it deletes a world: unbind the rest.
    for (b2Contact* contact = world->GetContactList(); contact; contact = contact->GetNext())
      jsb_box2d_unbindDestroyedObject(contact, e_destroyedContact, "b2Contact");
    for (b2Joint* joint = world->GetJointList(); joint; joint = joint->GetNext())
      jsb_box2d_unbindDestroyedObject(joint, e_destroyedJoint, "b2Joint");
    for (b2Body* body = world->GetBodyList(); body; body = body->GetNext())
      jsb_box2d_unbindDestroyedObject(body, e_destroyedBody, "b2Body");
    // A world object that Body.GetWorld made after the script's own one was collected.
    unbindDestroyedNative(world);
  }
  delete world;
}

}  // namespace box2d
}  // namespace jsb
