#pragma once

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

 protected:
  Ref() = default;

 private:
  unsigned int _referenceCount = 1;
};

// Marker for objects whose copy is a new object (actions, for instance).
class Clonable {
 public:
  virtual Clonable* clone() const = 0;
  virtual ~Clonable() = default;
};

}  // namespace gale
