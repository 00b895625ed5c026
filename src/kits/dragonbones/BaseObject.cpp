/*
 * Tracks kit objects from construction to destruction and recycles them through one pool per class
 * index. All bookkeeping sits in a single registry shared by the static functions. returnToPool
 * detaches an object from its owner and holders, clears it, then stores or deletes it;
 * takeFromPool hands the latest stored one out again. The destructor repeats the detaching for
 * objects deleted directly, so both ways out leave no stale references in a live owner or a
 * holder.
 */
#include "kits/dragonbones/BaseObject.h"

#include <algorithm>
#include <list>
#include <unordered_map>

namespace dragonBones {

namespace {

constexpr size_t kDefaultMaxCount = 5000;

struct Registry {
  BaseObject::ReleaseHook hook = nullptr;
  BaseObject::HolderRelease holderRelease = nullptr;
  // Live objects in order of construction, with each one's place for constant-time removal.
  std::list<BaseObject*> live;
  // List iterators stay valid while other elements come and go, which is what lets them be stored
  // here.
  std::unordered_map<const BaseObject*, std::list<BaseObject*>::iterator> liveIndex;
  std::unordered_map<size_t, std::vector<BaseObject*>> pools;
  std::unordered_map<size_t, size_t> maxCounts;  // classes with a limit of their own
  size_t defaultMaxCount = kDefaultMaxCount;
  // Incremented before use, so the first class gets 1 and 0 stays free to mean every class.
  size_t typeIndexCounter = 0;
  unsigned int hashCounter = 0;
};

// Never destroyed: objects may outlive static destruction order.
Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

size_t limitOf(const Registry& r, size_t index) {
  auto it = r.maxCounts.find(index);
  return it == r.maxCounts.end() ? r.defaultMaxCount : it->second;
}

// Deletes the pooled objects of one pool beyond `keep`.
void trimPool(std::vector<BaseObject*>& pool, size_t keep) {
  while (pool.size() > keep) {
    BaseObject* object = pool.back();
    // Popped before the delete, because the destructor of a pooled object searches this same pool
    // for itself and erases what it finds.
    pool.pop_back();
    delete object;
  }
}

}  // namespace

BaseObject::BaseObject() : hashCode(++registry().hashCounter) {
  Registry& r = registry();
  r.live.push_back(this);
  r.liveIndex.emplace(this, std::prev(r.live.end()));
}

BaseObject::~BaseObject() {
  Registry& r = registry();
  if (_inPool) {
    // Deleted while pooled from outside clearPool: forget it there too.
    auto& pool = r.pools[_pooledIndex];
    pool.erase(std::remove(pool.begin(), pool.end(), this), pool.end());
  }
  // The owner is told only if it still exists and is not clearing itself; a clearing owner may be
  // walking the very list that _forgetChild would change.
  if (_owner != nullptr && isLive(_owner) && !_owner->_clearing) _owner->_forgetChild(this);
  if (_holders != 0 && r.holderRelease != nullptr) r.holderRelease(this);
  auto it = r.liveIndex.find(this);
  // Nothing is found here for an object made before forgetLiveObjects was called.
  if (it != r.liveIndex.end()) {
    r.live.erase(it->second);
    r.liveIndex.erase(it);
  }
  if (r.hook != nullptr) r.hook(this, kDestroyed);
}

size_t BaseObject::nextTypeIndex() { return ++registry().typeIndexCounter; }

void BaseObject::setObjectReleaseHook(ReleaseHook hook) { registry().hook = hook; }

void BaseObject::_setHolderRelease(HolderRelease release) { registry().holderRelease = release; }

std::vector<BaseObject*> BaseObject::getLiveObjects() {
  const Registry& r = registry();
  return std::vector<BaseObject*>(r.live.begin(), r.live.end());
}

void BaseObject::forgetLiveObjects() {
  Registry& r = registry();
  // The list and its index must be emptied together, or the index would keep iterators to erased
  // nodes. Pools are untouched, so a forgotten pooled object can still be borrowed, though isLive
  // denies it.
  r.live.clear();
  r.liveIndex.clear();
}

size_t BaseObject::getLiveObjectCount() { return registry().live.size(); }

bool BaseObject::isLive(const BaseObject* object) {
  return object != nullptr && registry().liveIndex.count(object) != 0;
}

void BaseObject::clearPool(size_t classTypeIndex) {
  Registry& r = registry();
  if (classTypeIndex == 0) {
    for (auto& entry : r.pools) trimPool(entry.second, 0);
  } else {
    auto it = r.pools.find(classTypeIndex);
    if (it != r.pools.end()) trimPool(it->second, 0);
  }
}

void BaseObject::setMaxCount(size_t classTypeIndex, size_t maxCount) {
  Registry& r = registry();
  if (classTypeIndex == 0) {
    r.defaultMaxCount = maxCount;
    // Own limits are overwritten, not removed, so these classes do not follow later changes made
    // through index 0 alone until that call rewrites them again.
    for (auto& entry : r.maxCounts) entry.second = maxCount;
    // A lower limit acts at once: a pool of 8 with a new limit of 3 loses its last 5 objects.
    for (auto& entry : r.pools) trimPool(entry.second, maxCount);
  } else {
    r.maxCounts[classTypeIndex] = maxCount;
    auto it = r.pools.find(classTypeIndex);
    if (it != r.pools.end()) trimPool(it->second, maxCount);
  }
}

size_t BaseObject::getMaxCount(size_t classTypeIndex) {
  return limitOf(registry(), classTypeIndex);
}

size_t BaseObject::getPoolSize(size_t classTypeIndex) {
  const Registry& r = registry();
  auto it = r.pools.find(classTypeIndex);
  return it == r.pools.end() ? 0 : it->second.size();
}

BaseObject* BaseObject::takeFromPool(size_t classTypeIndex) {
  Registry& r = registry();
  auto it = r.pools.find(classTypeIndex);
  if (it == r.pools.end() || it->second.empty()) return nullptr;
  BaseObject* object = it->second.back();
  it->second.pop_back();
  // No reset is needed here because the object was cleared on its way in. It keeps its hashCode
  // and its place on the live list.
  object->_inPool = false;
  return object;
}

void BaseObject::returnToPool() {
  // A deferring object leaves before anything has changed, still attached to its owner and
  // holders.
  if (_inPool || _deferReturnToPool()) return;
  // Pooled from outside its owner (a program may do that): the owner lets go of it first.
  if (_owner != nullptr && isLive(_owner) && !_owner->_clearing) _owner->_forgetChild(this);
  Registry& r = registry();
  if (_holders != 0 && r.holderRelease != nullptr) r.holderRelease(this);
  // Cleared before _onClear and the possible delete, so the destructor does not notify the owner
  // or holders a second time.
  _owner = nullptr;
  _holders = 0;
  // Children pooled from within _onClear see this flag on their owner and skip _forgetChild.
  _clearing = true;
  _onClear();
  _clearing = false;
  const size_t index = getClassTypeIndex();
  auto& pool = r.pools[index];
  // With a limit of 2 and 2 objects waiting, a third is deleted; a limit of 0 turns pooling off.
  // _inPool is still false, so the destructor skips the pool search, and the hook hears kDestroyed
  // alone.
  if (pool.size() >= limitOf(r, index)) {
    delete this;
    return;
  }
  pool.push_back(this);
  _inPool = true;
  _pooledIndex = index;
  if (r.hook != nullptr) r.hook(this, kReleasedToPool);
}

}  // namespace dragonBones
