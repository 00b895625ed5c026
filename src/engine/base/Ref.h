#pragma once

#include <cstddef>

namespace gale {

// Intrusive reference count shared by every engine object. A new object starts with one
// reference owned by its creator; the object deletes itself when the count reaches zero.
class Ref {
 public:
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  virtual ~Ref();

  void retain();
  // Gives back one reference; deletes the object at zero. Releasing an object whose count
  // is already zero is a caller bug: it is logged and ignored rather than freeing twice.
  void release();
  // Hands one reference to the current autorelease pool, released when the pool is cleared.
  Ref* autorelease();
  unsigned int getReferenceCount() const { return _referenceCount; }

  // A watched object tells the one installed watcher of every change of its count, after the
  // change and while it lives. The watcher only takes note (it may run inside any retain or
  // release). Main thread only.
  using CountWatcher = void (*)(Ref* object);
  static void setCountWatcher(CountWatcher watcher);
  void setCountWatched(bool watched) { _countWatched = watched; }

  // The native memory this object keeps for itself beyond its own size (decoded pixels, a
  // texture's storage, a response body), in bytes: what keeping the object alive costs. Whoever
  // holds such objects for a collector that only sees small handles tells it this much. 0 for
  // most objects.
  virtual size_t getHeldMemory() const { return 0; }
  // A class whose held memory can change calls heldMemoryChanged after every change, on whatever
  // thread made it; the one installed watcher hears of those made on the main thread (another
  // thread's objects are its own, unbound until they come to the main thread). The watcher only
  // takes note; it may run inside any member that changes the memory.
  using HeldMemoryWatcher = void (*)(Ref* object);
  static void setHeldMemoryWatcher(HeldMemoryWatcher watcher);

 protected:
  Ref() = default;
  void heldMemoryChanged();

 private:
  unsigned int _referenceCount = 1;
  bool _countWatched = false;
};

// Marker for objects whose copy is a new object (actions, for instance).
class Clonable {
 public:
  virtual Clonable* clone() const = 0;
  virtual ~Clonable() = default;
};

}  // namespace gale
