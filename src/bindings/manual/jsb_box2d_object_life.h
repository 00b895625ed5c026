#pragma once

// The life of the Box2D script objects.
//
// Script owns what a script constructor made: a b2.World (below) and the shapes made by `new`
// (their finalizer deletes them). Box2D owns everything else: bodies, fixtures, fixtures' shapes,
// joints and contacts reach script one object per native, and stay bound until Box2D reports
// their destruction through the object-destroyed hook. Shapes and contacts are rooted meanwhile
// (native_ptr_to_rooted_seval). The objects of bodies, fixtures and joints are not: their world's
// script object keeps them (a hidden link, bodyToSeval and the like), since such an object often
// reaches what holds the world (a sprite as user object, a game object in a property) and a root
// would keep the world, and the scene around it, for good. The link goes when Box2D destroys the
// body, fixture or joint (with its body or world too) or the world is deleted; a world whose
// object was already collected (its deletion pending) roots the new objects until then.
//
// A world is deleted when its script object is collected, but not inside the collection: the
// finalizer hands the deletion to the autorelease pool. There, the script objects of the world's
// contacts, joints and bodies are unbound first (Box2D reports only fixtures and shapes when it
// deletes a world), then the world is deleted and reports its fixtures and shapes. So no script
// object stays bound to freed memory, and every report arrives outside garbage collection.
//
// Two kinds of script objects are kept alive on the native side's behalf, through the game's
// keep-alive links (se::Object::keepAlive): the listener, filter or draw object set on a world,
// by the world's script object while it is set; and a body's user object, by the body's script
// object while it is set (let go on replacement, null, or the body's destruction).
//
// Engine thread only.

#include <cstdint>

namespace se {
class CallState;
class Object;
class Value;
}  // namespace se

class b2Body;
class b2Fixture;
class b2Joint;
class b2World;

// The object-destroyed hook, installed by the registration of the hand-written Box2D bindings:
// hands every report to jsb_box2d_unbindDestroyedObject.
void jsb_box2d_onObjectDestroyed(void* object, int32_t kind, const char* typeName);
// Unbinds the script object of a Box2D object being destroyed (nothing when script never got
// one); a destroyed body also lets its user object go. The type name is not read.
void jsb_box2d_unbindDestroyedObject(void* object, int32_t kind, const char* typeName);

// b2.World's script constructor (one argument, the gravity {x, y}) and its finalizer.
bool js_box2dclasses_b2World_constructor(se::CallState& s);
void js_box2dclasses_b2World_finalize(void* native);

namespace jsb {
namespace box2d {

// What a world keeps a script object for.
enum class WorldSlot { kContactListener, kContactFilter, kDestructionListener, kDebugDraw, kCount };

// The script object in `value` (an object, or none for null) becomes the one the calling world's
// script object keeps alive in `slot`; the one kept before is let go.
void holdForWorld(se::CallState& s, b2World* world, WorldSlot slot, const se::Value& value);
// The object kept in `slot` of `world`, or null.
se::Object* heldForWorld(b2World* world, WorldSlot slot);

// A body's user object: `user` (null for none) with the native pointer `pointer` it carries,
// kept alive by `owner`, the body's script object. Replaces (and lets go) the one before.
void setBodyUserObject(b2Body* body, se::Object* owner, se::Object* user, void* pointer);
// The body's user object while it is still bound to the native it was set with; else null.
se::Object* bodyUserObject(b2Body* body);

// The one script object of `body`, `fixture` or `joint` into *ret (null for null): the existing
// one, else a new one that the world's script object keeps (see above). False when no object
// could be made.
bool bodyToSeval(b2Body* body, se::Value* ret);
bool fixtureToSeval(b2Fixture* fixture, se::Value* ret);
bool jointToSeval(b2Joint* joint, se::Value* ret);

// Deletes a world now: unbinds the script objects of its contacts, joints and bodies (unless
// the script engine is cleaning up), lets go what it kept, then deletes it.
void destroyWorld(b2World* world);

}  // namespace box2d
}  // namespace jsb
