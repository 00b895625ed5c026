#pragma once

#include <string>
#include <vector>

namespace gale {

class Ref;

// Holds one reference per added object and gives them all back on clear(). Objects added
// while the pool is being cleared (a destructor autoreleasing another object) are kept for
// the next clear, so clearing never reenters itself.
class AutoreleasePool {
 public:
  explicit AutoreleasePool(std::string name = "");
  ~AutoreleasePool();
  AutoreleasePool(const AutoreleasePool&) = delete;
  AutoreleasePool& operator=(const AutoreleasePool&) = delete;

  void addObject(Ref* object);
  void clear();
  bool contains(Ref* object) const;
  bool isClearing() const { return _isClearing; }
  std::size_t size() const { return _managedObjects.size(); }
  const std::string& name() const { return _name; }

 private:
  std::vector<Ref*> _managedObjects;
  std::string _name;
  bool _isClearing = false;
};

// The stack of pools; the engine owns one bottom pool that the main loop clears every frame.
class PoolManager {
 public:
  static PoolManager* getInstance();
  static void destroyInstance();

  AutoreleasePool* getCurrentPool() const { return _pools.back(); }
  void push(AutoreleasePool* pool);
  void pop();
  bool isObjectInPools(Ref* object) const;

 private:
  PoolManager();
  ~PoolManager();
  std::vector<AutoreleasePool*> _pools;
  AutoreleasePool* _bottom;
};

}  // namespace gale
