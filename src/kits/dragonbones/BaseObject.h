#pragma once

#include <cstddef>
#include <vector>

namespace dragonBones {

// The root of the kit's pooled objects. Objects are made with borrowObject<T>(), which hands out
// a pooled object of the class when there is one, and handed back with returnToPool(), which
// clears the object and keeps it for reuse (or deletes it when its class's pool is full).
//
// Every object of the family is on the live list from construction to destruction, pooled ones
// included; isLive() answers for any address in constant time. The release hook hears of every
// object put into its pool (code 0, right after pooling) and of every object destroyed (code 1,
// from this destructor, when only the BaseObject part is left).
//
// Each class has a small type index of its own (never 0: 0 names every class in clearPool and
// setMaxCount). Main thread only.
class BaseObject {
 public:
  using ReleaseHook = void (*)(BaseObject* object, int code);
  static constexpr int kReleasedToPool = 0;
  static constexpr int kDestroyed = 1;

  static void setObjectReleaseHook(ReleaseHook hook);
  // The live objects in the order they were made.
  static std::vector<BaseObject*> getLiveObjects();
  static size_t getLiveObjectCount();
  static bool isLive(const BaseObject* object);
  // Empties the live list without deleting anything: the objects still in it are forgotten
  // (what a final cleanup does with objects it could not delete).
  static void forgetLiveObjects();
  // Deletes the pooled objects of a class; 0: of every class.
  static void clearPool(size_t classTypeIndex = 0);
  // A class's pool size limit (pooled objects beyond it are deleted). Index 0 sets the default
  // limit and the limit of every class that has one of its own.
  static void setMaxCount(size_t classTypeIndex, size_t maxCount);
  static size_t getMaxCount(size_t classTypeIndex);
  static size_t getPoolSize(size_t classTypeIndex);

  template <class T>
  static T* borrowObject() {
    if (BaseObject* pooled = takeFromPool(T::getTypeIndex())) return static_cast<T*>(pooled);
    return new T();
  }

  virtual ~BaseObject();
  BaseObject(const BaseObject&) = delete;
  BaseObject& operator=(const BaseObject&) = delete;

  virtual size_t getClassTypeIndex() const = 0;
  // Clears the object and pools it (or deletes it when the pool is full). Does nothing for an
  // object already in its pool. An owned object leaves its owner first.
  void returnToPool();
  bool isInPool() const { return _inPool; }
  // The kit object this one belongs to (an armature's bones, a data file's armatures), or null
  // when nothing in the kit holds it. Pooling clears it.
  BaseObject* getOwner() const { return _owner; }
  // Owned by a kit object or held by a factory.
  bool isOwned() const { return _owner != nullptr || _holders != 0; }
  void _setOwner(BaseObject* owner) { _owner = owner; }
  // Factories (which are not kit objects) hold the data and atlases they keep; a held object
  // pooled or deleted from outside is dropped from them through the holders' release function.
  void _hold() { ++_holders; }
  void _unhold() {
    if (_holders != 0) --_holders;
  }
  using HolderRelease = void (*)(BaseObject* object);
  static void _setHolderRelease(HolderRelease release);

  // A number unique among all objects made in this process (pooled reuse keeps it).
  const unsigned int hashCode;

 protected:
  BaseObject();
  // Back to the state of a new object; must tolerate being called twice.
  virtual void _onClear() = 0;
  // True when the object cannot be pooled now and has arranged to be pooled later.
  virtual bool _deferReturnToPool() { return false; }
  // An object this one owns is being deleted directly (not pooled through this owner): drop
  // every reference to it. Called from the child's base destructor, so `child` is only an
  // address by then.
  virtual void _forgetChild(BaseObject* /*child*/) {}
  // Each class's own index, given on first use.
  static size_t nextTypeIndex();

  // Set while the object clears itself (pooling or destruction): the children it pools then
  // need not be dropped from it one by one. Leaf destructors set it before their _onClear.
  bool _clearing = false;

 private:
  static BaseObject* takeFromPool(size_t classTypeIndex);

  bool _inPool = false;
  size_t _pooledIndex = 0;  // the pool it waits in (the destructor cannot ask the class)
  BaseObject* _owner = nullptr;
  unsigned int _holders = 0;
};

// Declares a class's type index: T::getTypeIndex() and getClassTypeIndex().
#define DRAGONBONES_TYPE_INDEX(CLASS)            \
 public:                                         \
  static size_t getTypeIndex() {                 \
    static const size_t index = nextTypeIndex(); \
    return index;                                \
  }                                              \
  size_t getClassTypeIndex() const override { return CLASS::getTypeIndex(); }

}  // namespace dragonBones
