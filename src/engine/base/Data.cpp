/*
 * Owns one malloc'ed buffer and its size. Copies duplicate the bytes, while moves and takeBuffer
 * hand over the pointer and leave the source empty. Buffers dropped here go to free, so memory
 * from new must not enter through fastSet.
 */
#include "engine/base/Data.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/base/Log.h"

namespace gale {

const Data Data::Null;

Data::Data(const Data& other) { copy(other._bytes, other._size); }

Data::Data(Data&& other) noexcept
    : _bytes(std::exchange(other._bytes, nullptr)), _size(std::exchange(other._size, 0)) {}

Data::~Data() { clear(); }

Data& Data::operator=(const Data& other) {
  if (this != &other) copy(other._bytes, other._size);
  return *this;
}

Data& Data::operator=(Data&& other) noexcept {
  if (this != &other) {
    clear();
    _bytes = std::exchange(other._bytes, nullptr);
    _size = std::exchange(other._size, 0);
  }
  return *this;
}

void Data::copy(const unsigned char* bytes, ssize_t size) {
  clear();
  if (bytes == nullptr || size <= 0) return;
  auto* buffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
  if (buffer == nullptr) {
    log("Data::copy: out of memory for %zd bytes", size);
    return;
  }
  std::memcpy(buffer, bytes, static_cast<size_t>(size));
  _bytes = buffer;
  _size = size;
}

void Data::fastSet(unsigned char* bytes, ssize_t size) {
  // Setting the pointer already held must not clear first, which would free the very buffer being
  // set. With that pointer and size 0, clear is skipped and the next line frees it, once.
  if (bytes != _bytes) clear();
  if (bytes != nullptr && size <= 0) std::free(bytes);
  if (bytes == nullptr || size <= 0) {
    _bytes = nullptr;
    _size = 0;
    return;
  }
  _bytes = bytes;
  _size = size;
}

void Data::clear() {
  std::free(_bytes);
  _bytes = nullptr;
  _size = 0;
}

unsigned char* Data::takeBuffer(ssize_t* size) {
  if (size != nullptr) *size = _size;
  _size = 0;
  return std::exchange(_bytes, nullptr);
}

}  // namespace gale
