#pragma once

// The hand-written part of the studio physics classes (registration entry 17): the four
// contact-callback setters of ge.PhysicsContactListener and the array getters of
// ge.PhysicsAABBQueryCallback (getFixtures) and ge.PhysicsRayCastCallback (getFixtures,
// getPoints, getNormals), defined on the prototypes that entry 16 made. Also what the generated
// classes of entry 16 call on: the contact listener's finalizer and the drawer's parent check.
//
// A setter given a function keeps it alive through the listener's script object (keepAlive) and
// lets go the function it replaces (releaseKept); anything else clears the slot. The callbacks
// run inside World.Step with `this` the listener's script object: a contact passes as its one
// b2.Contact object, the post-solve impulse as the listener's one ge.PhysicsContactImpulse object.
// A callback that throws is reported and the step goes on.
//
// Engine thread only.

#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_template.h"

namespace gale {
class Node;
}
namespace studio {
class PhysicsDebugDraw;
}

bool js_studio_physics_manual_register_all(se::Object* global);

bool js_studio_PhysicsContactListener_setPreSolve(se::CallState& s);
bool js_studio_PhysicsContactListener_setPostSolve(se::CallState& s);
bool js_studio_PhysicsContactListener_setBeginContact(se::CallState& s);
bool js_studio_PhysicsContactListener_setEndContact(se::CallState& s);

// Deletes a script-made listener; its post-solve impulse object is cut loose first.
void js_studio_physics_PhysicsContactListener_finalize(void* native);

namespace jsb {
namespace studio_physics {

// AddDrawerToNode: a node inside the drawer's own subtree would make a cycle; refused like a
// failed conversion.
bool drawerParent(se::CallState& s, const ReportSite& site, studio::PhysicsDebugDraw* draw,
                  gale::Node* const& node);

}  // namespace studio_physics
}  // namespace jsb
