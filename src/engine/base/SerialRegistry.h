#pragma once

#include <cstdint>
#include <unordered_map>

namespace gale {

// Numbers the live objects of one class with serials that are never reused, so that code which
// must not own an object (a callback stored inside the object itself, for instance) can keep its
// serial and later find the object again, or learn that it is gone. Main thread only.
template <class T>
class SerialRegistry {
 public:
  uint64_t add(T* object) {
    const uint64_t serial = _next++;
    _live.emplace(serial, object);
    return serial;
  }
  void remove(uint64_t serial) { _live.erase(serial); }
  // The object of `serial`, or null once it is gone.
  T* find(uint64_t serial) const {
    auto it = _live.find(serial);
    return it == _live.end() ? nullptr : it->second;
  }
  template <class F>
  void forEach(F&& visit) const {
    for (const auto& entry : _live) visit(entry.second);
  }
  std::size_t size() const { return _live.size(); }

 private:
  uint64_t _next = 1;
  std::unordered_map<uint64_t, T*> _live;
};

}  // namespace gale
