// The notification that lets a layer holding Box2D pointers (script objects, caches) drop them
// before Box2D frees the objects: one process-wide hook, called synchronously by the thread that
// destroys the object, before its destructor runs and before its memory goes back to the
// allocator.

#ifndef B2_OBJECT_DESTROYED_H
#define B2_OBJECT_DESTROYED_H

#include "b2_api.h"
#include "b2_types.h"

// Marks headers that carry this notification, the rope joint and the 2.3-era members.
#define B2_OBJECT_DESTROYED_NOTIFICATION 1

/// What was destroyed. The shape kinds are the shape's type plus one.
enum b2DestroyedObjectKind {
  e_destroyedContact = 0,      ///< a contact; the name is its concrete class
  e_destroyedCircleShape = 1,  ///< the shape a fixture owned
  e_destroyedEdgeShape = 2,
  e_destroyedPolygonShape = 3,
  e_destroyedChainShape = 4,
  e_destroyedFixture = 5,
  e_destroyedJoint = 6,  ///< a joint; the name is its concrete class
  e_destroyedBody = 7
};

/// Receives the object's address, its kind (b2DestroyedObjectKind) and the plain class name of
/// the object ("b2PolygonContact", "b2Fixture", "b2RevoluteJoint"). The object's memory is still
/// valid, but the object may already be unlinked from its world, and a fixture no longer has its
/// shape. The hook must not call back into Box2D for the object being destroyed.
typedef void (*b2ObjectDestroyedHook)(void* object, int32 kind, const char* typeName);

/// Stores the hook, replacing the previous one; null empties the slot.
B2_API void b2SetObjectDestroyedHook(b2ObjectDestroyedHook hook);

/// Calls the hook, when one is set, with the same arguments.
B2_API void b2NotifyObjectDestroyed(void* object, int32 kind, const char* typeName);

#endif
