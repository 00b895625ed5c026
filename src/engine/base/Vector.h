#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/base/Log.h"
#include "engine/base/Ref.h"

namespace gale {

// An ordered list of engine objects that holds one reference on each element: inserting
// retains, erasing, clearing, replacing and destruction release. Null elements are refused.
// An index out of range is logged and ignored (or gives nullptr), never undefined behaviour.
template <class T>
class Vector {
  static_assert(std::is_pointer<T>::value, "gale::Vector holds pointers to engine objects");

 public:
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;
  using reverse_iterator = typename std::vector<T>::reverse_iterator;
  using const_reverse_iterator = typename std::vector<T>::const_reverse_iterator;

  Vector() = default;
  explicit Vector(std::size_t capacity) { _data.reserve(capacity); }
  Vector(std::initializer_list<T> list) {
    for (T object : list) pushBack(object);
  }
  Vector(const Vector& other) : _data(other._data) { retainAll(); }
  Vector(Vector&& other) noexcept : _data(std::move(other._data)) { other._data.clear(); }
  ~Vector() {
    // Checked here rather than on the class so a Vector of a class can be a member of it.
    static_assert(std::is_convertible<T, const Ref*>::value,
                  "gale::Vector holds pointers to gale::Ref subclasses");
    clear();
  }

  Vector& operator=(const Vector& other) {
    if (this != &other) {
      Vector copy(other);
      swap(copy);
    }
    return *this;
  }
  Vector& operator=(Vector&& other) noexcept {
    if (this != &other) {
      clear();
      _data = std::move(other._data);
      other._data.clear();
    }
    return *this;
  }
  void swap(Vector& other) noexcept { _data.swap(other._data); }

  // Iteration gives the elements; swapping elements through iterators keeps the counts right,
  // assigning through them does not (use replace()).
  iterator begin() { return _data.begin(); }
  iterator end() { return _data.end(); }
  const_iterator begin() const { return _data.begin(); }
  const_iterator end() const { return _data.end(); }
  const_iterator cbegin() const { return _data.cbegin(); }
  const_iterator cend() const { return _data.cend(); }
  reverse_iterator rbegin() { return _data.rbegin(); }
  reverse_iterator rend() { return _data.rend(); }
  const_reverse_iterator rbegin() const { return _data.rbegin(); }
  const_reverse_iterator rend() const { return _data.rend(); }

  std::size_t size() const { return _data.size(); }
  std::size_t capacity() const { return _data.capacity(); }
  bool empty() const { return _data.empty(); }
  void reserve(std::size_t n) { _data.reserve(n); }

  T at(std::size_t index) const {
    if (index >= _data.size()) {
      log("Vector::at: index %zu out of range (size %zu)", index, _data.size());
      return nullptr;
    }
    return _data[index];
  }
  T front() const { return _data.empty() ? nullptr : _data.front(); }
  T back() const { return _data.empty() ? nullptr : _data.back(); }
  bool contains(T object) const { return std::find(begin(), end(), object) != end(); }
  // Index of the first occurrence, or -1.
  long getIndex(T object) const {
    auto it = std::find(begin(), end(), object);
    return it == end() ? -1 : static_cast<long>(it - begin());
  }
  const_iterator find(T object) const { return std::find(begin(), end(), object); }
  iterator find(T object) { return std::find(begin(), end(), object); }
  const std::vector<T>& data() const { return _data; }

  void pushBack(T object) {
    if (object == nullptr) {
      log("Vector::pushBack: null object refused");
      return;
    }
    _data.push_back(object);
    object->retain();
  }
  void pushBack(const Vector& other) {
    for (T object : other) pushBack(object);
  }
  void insert(std::size_t index, T object) {
    if (object == nullptr || index > _data.size()) {
      log("Vector::insert: %s refused (index %zu, size %zu)", object ? "index" : "null object",
          index, _data.size());
      return;
    }
    _data.insert(_data.begin() + static_cast<std::ptrdiff_t>(index), object);
    object->retain();
  }
  void popBack() {
    if (_data.empty()) return;
    T last = _data.back();
    _data.pop_back();
    last->release();
  }
  // Removes the first occurrence (or all of them); releases each removed reference.
  void eraseObject(T object, bool removeAll = false) {
    for (auto it = _data.begin(); it != _data.end();) {
      if (*it == object) {
        it = _data.erase(it);
        object->release();
        if (!removeAll) return;
      } else {
        ++it;
      }
    }
  }
  iterator erase(iterator position) {
    if (position == _data.end()) return position;
    T object = *position;
    auto next = _data.erase(position);
    object->release();
    return next;
  }
  void erase(std::size_t index) {
    if (index >= _data.size()) {
      log("Vector::erase: index %zu out of range (size %zu)", index, _data.size());
      return;
    }
    erase(_data.begin() + static_cast<std::ptrdiff_t>(index));
  }
  // Puts `object` at `index`, releasing the one that was there.
  void replace(std::size_t index, T object) {
    if (object == nullptr || index >= _data.size()) {
      log("Vector::replace: %s refused (index %zu, size %zu)", object ? "index" : "null object",
          index, _data.size());
      return;
    }
    object->retain();
    T old = _data[index];
    _data[index] = object;
    old->release();
  }
  void swap(std::size_t index1, std::size_t index2) {
    if (index1 >= _data.size() || index2 >= _data.size()) {
      log("Vector::swap: index out of range (%zu, %zu, size %zu)", index1, index2, _data.size());
      return;
    }
    std::swap(_data[index1], _data[index2]);
  }
  void reverse() { std::reverse(_data.begin(), _data.end()); }
  // Releases every element. The list is emptied before the releases, so a destructor that
  // looks at the list sees it empty.
  void clear() {
    std::vector<T> old;
    old.swap(_data);
    for (T object : old) object->release();
  }
  bool equals(const Vector& other) const { return _data == other._data; }

 private:
  void retainAll() {
    for (T object : _data) object->retain();
  }

  std::vector<T> _data;
};

}  // namespace gale
