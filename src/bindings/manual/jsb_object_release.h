#pragma once

// The end of a script object whose native object a library destroys on its own (Box2D bodies,
// fixtures, shapes, joints and contacts; the animation kits' objects).
//
// Such script objects are made rooted, with the creation reference kept by the binding
// (native_ptr_to_rooted_seval), and hold nothing on their native object. When the library
// reports that it destroys the native, the binding unbinds the script object: its map entry goes
// at once (so a new native at the same address is wrapped afresh), then the object forgets its
// native, is unrooted and loses the binding's reference. The script object itself lives on for
// script that still holds it; every binding called on it then finds no native.
//
// Engine thread only.

namespace se {
class Object;
}

namespace jsb {

// Gives back what the binding holds on `object`, whose map entry is already gone: clears its
// native pointer (the map is not touched), unroots it once and drops one reference. Nothing
// while the script engine is not running or is cleaning up (the cleanup gives everything back).
void releaseDetachedScriptObject(se::Object* object);

// Unbinds the script object of `native`, if script ever received one: erases the map entry at
// once and releases the object, now or, while a finalizer runs, when the autorelease pool is
// next cleared. True when there was an object.
bool unbindDestroyedNative(void* native);

}  // namespace jsb
