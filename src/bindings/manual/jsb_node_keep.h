#pragma once

// Script objects that a node needs while the engine shows it: the scene-graph listeners
// registered on it, the callbacks set on it (menu item, widget, visit, skeleton and armature
// listeners), the schedules on it.
//
// Such an object usually reaches its node back (a handler that moves its node), and the node's
// native side holds the engine's side of the object (the registration, the callable). Rooting the
// object for as long as the engine holds it would make a cycle through a root that no collection
// breaks: every scene left behind would stay. So the node's script object keeps them instead,
// through a hidden link the collector traces, and the node's script object itself is rooted
// only while the node belongs to a shown scene graph: its tree's root runs, or is a scene the
// director holds (running, about to run, or covered by a pushed scene); a node that another
// keeper. Out of sight, a node that native code holds beyond its parent and keeper stays rooted
// until it is let go (its count is watched meanwhile); any other node of a tree out of sight is
// linked from the script object of its tree's top, so a panel removed without cleanup and held
// by a variable keeps what its children need. A scene replaced or
// popped, a node removed with cleanup and dropped, or one never added is no longer shown: at the
// next refresh its object is let go, and with it everything the node kept, once no script holds
// the node.
//
// A node's object is rooted at once when something is kept for it (so what is built before the
// next frame cannot be collected), and again when the node enters a running tree. Whether a held
// node is shown is decided again only when something that can change the answer touched it (the
// engine's scene-graph observer: a node entering or leaving, a child attached to or detached
// from a shown parent, a scene the director takes or lets go, a node destroyed, a keep or a
// release): the refresh after each frame decides those records alone, and does nothing when
// there are none. Releases take effect at the refresh: they are safe anywhere (inside a
// collection, a fast call, a dispatch).
//
// Main thread only.

#include <cstddef>

namespace gale {
class Node;
}
namespace se {
class Object;
}

namespace jsb {

// `nodeObject` (the script object bound to `node`) keeps `kept` reachable for the collector,
// counted: the same object kept twice needs two releases. `kept` null holds the node's object
// alone. Nothing when the engine is not running script.
void keepForNode(gale::Node* node, se::Object* nodeObject, se::Object* kept);

// `owner` keeps `kept` reachable for the collector for as long as it lives, through the same
// hidden link (for a listener's own handler function, which lives exactly as long as the
// listener's object), counted as keepForNode's. False, and nothing done, when the engine is not
// running script (or runs a collection or a fast call).
bool keepWithObject(se::Object* owner, se::Object* kept);

// Gives back one keepForNode or keepWithObject of the same pair, at the next refresh.
void releaseForNode(se::Object* nodeObject, se::Object* kept);

// Applies the releases, then, for each record touched since the last refresh, roots the node's
// object when the node is shown and unroots it otherwise; forgets the records whose object no
// longer carries its node (collected, or the node destroyed). The host calls it after every
// frame; without a change it returns at once.
void refreshNodeKeeps();

// True when the node belongs to a shown scene graph (see above).
bool isNodeShown(gale::Node* node);

// Installs the scene-graph observer and the cleanup hook (registration). At the engine's cleanup
// every record goes and the observer is removed.
void installNodeKeeps();

// What the records hold, for tests and diagnostics.
struct NodeKeepCounts {
  std::size_t nodes = 0;    // node objects holding something
  std::size_t rooted = 0;   // of those, rooted now
  std::size_t pending = 0;  // releases waiting for the refresh
  std::size_t waiting = 0;  // records the refresh decides again
};
NodeKeepCounts nodeKeepCounts();

}  // namespace jsb
