#pragma once

#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/Log.h"
#include "engine/base/Ref.h"

namespace gale {

// A keyed collection of engine objects holding one reference on each value: insert retains the
// new value and releases the one it replaces; erase, clear and destruction release.
template <class K, class V>
class Map {
  static_assert(std::is_pointer<V>::value, "gale::Map holds pointers to engine objects");
  using Storage = std::unordered_map<K, V>;

 public:
  using iterator = typename Storage::iterator;
  using const_iterator = typename Storage::const_iterator;

  Map() = default;
  Map(const Map& other) : _data(other._data) {
    for (auto& entry : _data) entry.second->retain();
  }
  Map(Map&& other) noexcept : _data(std::move(other._data)) { other._data.clear(); }
  ~Map() {
    // Checked here rather than on the class so a Vector of a class can be a member of it.
    static_assert(std::is_convertible<V, const Ref*>::value,
                  "gale::Map holds pointers to gale::Ref subclasses");
    clear();
  }
  Map& operator=(const Map& other) {
    if (this != &other) {
      Map copy(other);
      _data.swap(copy._data);
    }
    return *this;
  }
  Map& operator=(Map&& other) noexcept {
    if (this != &other) {
      clear();
      _data = std::move(other._data);
      other._data.clear();
    }
    return *this;
  }

  // Values must not be replaced through the iterators; use insert().
  const_iterator begin() const { return _data.begin(); }
  const_iterator end() const { return _data.end(); }
  const_iterator cbegin() const { return _data.cbegin(); }
  const_iterator cend() const { return _data.cend(); }
  const_iterator find(const K& key) const { return _data.find(key); }

  std::size_t size() const { return _data.size(); }
  bool empty() const { return _data.empty(); }

  std::vector<K> keys() const {
    std::vector<K> result;
    result.reserve(_data.size());
    for (const auto& entry : _data) result.push_back(entry.first);
    return result;
  }
  std::vector<K> keys(V object) const {
    std::vector<K> result;
    for (const auto& entry : _data) {
      if (entry.second == object) result.push_back(entry.first);
    }
    return result;
  }
  // The value under `key`, or nullptr.
  V at(const K& key) const {
    auto it = _data.find(key);
    return it == _data.end() ? nullptr : it->second;
  }
  bool contains(const K& key) const { return _data.find(key) != _data.end(); }

  void insert(const K& key, V object) {
    if (object == nullptr) {
      log("Map::insert: null object refused");
      return;
    }
    object->retain();
    auto it = _data.find(key);
    if (it == _data.end()) {
      _data.emplace(key, object);
      return;
    }
    V old = it->second;
    it->second = object;
    old->release();
  }
  // Removes the entry; returns how many were removed (0 or 1).
  std::size_t erase(const K& key) {
    auto it = _data.find(key);
    if (it == _data.end()) return 0;
    V old = it->second;
    _data.erase(it);
    old->release();
    return 1;
  }
  void erase(const std::vector<K>& keys) {
    for (const K& key : keys) erase(key);
  }
  void clear() {
    Storage old;
    old.swap(_data);
    for (auto& entry : old) entry.second->release();
  }

 private:
  Storage _data;
};

}  // namespace gale
