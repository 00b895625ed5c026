#pragma once

#include <unordered_map>

namespace se {

class Object;

// A process-wide map keyed by native pointer, created at engine init and deleted at the end
// of engine cleanup. It answers safely outside that window: lookups find nothing and inserts
// fail. Inserting a key that is present keeps the first entry.
template <typename Tag, typename V>
class NativePtrMapBase {
 public:
  using Map = std::unordered_map<void*, V>;

  static bool init() {
    if (!_map) _map = new Map();
    return true;
  }
  static void destroy() {
    delete _map;
    _map = nullptr;
  }
  static Map* instance() { return _map; }
  static bool emplace(void* native, V value) { return _map && _map->emplace(native, value).second; }
  static typename Map::iterator find(void* native) {
    return _map ? _map->find(native) : emptyMap().end();
  }
  static typename Map::iterator end() { return _map ? _map->end() : emptyMap().end(); }
  static typename Map::iterator erase(typename Map::iterator it) {
    return _map ? _map->erase(it) : emptyMap().end();
  }
  static void erase(void* native) {
    if (_map) _map->erase(native);
  }
  static void clear() {
    if (_map) _map->clear();
  }
  static size_t size() { return _map ? _map->size() : 0; }

 protected:
  static inline Map* _map = nullptr;

 private:
  static Map& emptyMap() {
    static Map empty;
    return empty;
  }
};

// Native pointer -> the script object bound to it.
//
// An object V8 has collected stays mapped until its finalization runs, which a collection
// triggered by allocation defers to a later task. Lookups and inserts that meet such an object
// run the queued finalizations first, so the map never hands out a dead object and a native
// bound again after its old object died gets its new one mapped.
class NativePtrToObjectMap : public NativePtrMapBase<NativePtrToObjectMap, Object*> {
 public:
  static Map::iterator find(void* native);
  static bool emplace(void* native, Object* object);
};

// Native objects without an engine reference count that script constructors created; their
// finalizers delete the native object only when it is recorded here.
class NonRefNativePtrMap : public NativePtrMapBase<NonRefNativePtrMap, bool> {
 public:
  using NativePtrMapBase::emplace;
  static bool emplace(void* native) { return NativePtrMapBase::emplace(native, true); }
};

}  // namespace se
