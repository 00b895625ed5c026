/*
 * Keeps references that are to be given back later, and a stack of pools that take them. A pool
 * collects raw pointers until it is cleared or destroyed, then releases each entry once. The
 * manager's stack starts with a bottom pool it owns, which pushes and pops never remove.
 */
#include "engine/base/AutoreleasePool.h"

#include <algorithm>

#include "engine/base/Ref.h"

namespace gale {

AutoreleasePool::AutoreleasePool(std::string name) : _name(std::move(name)) {
  _managedObjects.reserve(150);
}

AutoreleasePool::~AutoreleasePool() { clear(); }

// Takes no reference of its own; an object added twice is released twice.
void AutoreleasePool::addObject(Ref* object) {
  if (object) _managedObjects.push_back(object);
}

void AutoreleasePool::clear() {
  if (_isClearing) return;
  _isClearing = true;
  // Releasing may autorelease more objects (a destructor running deferred work): loop until
  // the pool stays empty so every reference handed to it is given back in this clear.
  while (!_managedObjects.empty()) {
    std::vector<Ref*> releasing;
    // Swapped out first, since a release that adds to this pool would otherwise grow the vector
    // being walked.
    releasing.swap(_managedObjects);
    for (Ref* object : releasing) object->release();
  }
  _isClearing = false;
}

bool AutoreleasePool::contains(Ref* object) const {
  return std::find(_managedObjects.begin(), _managedObjects.end(), object) !=
         _managedObjects.end();
}

namespace {
PoolManager* s_poolManager = nullptr;
}

PoolManager* PoolManager::getInstance() {
  if (!s_poolManager) s_poolManager = new PoolManager();
  return s_poolManager;
}

void PoolManager::destroyInstance() {
  // The pointer stays set during the delete, so a destructor that autoreleases meanwhile reaches
  // this same manager, not a new one.
  delete s_poolManager;
  s_poolManager = nullptr;
}

PoolManager::PoolManager() : _bottom(new AutoreleasePool("gale bottom autorelease pool")) {
  _pools.push_back(_bottom);
}

PoolManager::~PoolManager() {
  while (_pools.size() > 1) pop();
  delete _bottom;
}

void PoolManager::push(AutoreleasePool* pool) {
  if (pool) _pools.push_back(pool);
}

// Only takes the pool off the stack: it is neither cleared nor deleted here.
void PoolManager::pop() {
  if (_pools.size() > 1) _pools.pop_back();
}

bool PoolManager::isObjectInPools(Ref* object) const {
  for (const AutoreleasePool* pool : _pools)
    if (pool->contains(object)) return true;
  return false;
}

}  // namespace gale
