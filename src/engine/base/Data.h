#pragma once

#include <sys/types.h>
#include <cstddef>

namespace gale {

// An owned block of bytes (file contents, decoded buffers). Copying copies the bytes.
class Data {
 public:
  static const Data Null;

  Data() = default;
  Data(const Data& other);
  Data(Data&& other) noexcept;
  ~Data();
  Data& operator=(const Data& other);
  Data& operator=(Data&& other) noexcept;

  unsigned char* getBytes() const { return _bytes; }
  ssize_t getSize() const { return _size; }
  bool isNull() const { return _bytes == nullptr || _size == 0; }

  // Copies `size` bytes. A null source or a size <= 0 leaves the data empty.
  void copy(const unsigned char* bytes, ssize_t size);
  // Takes ownership of a buffer allocated with malloc; it is freed with free().
  void fastSet(unsigned char* bytes, ssize_t size);
  void clear();
  // Hands the buffer (allocated with malloc) to the caller and leaves the data empty.
  unsigned char* takeBuffer(ssize_t* size);

 private:
  unsigned char* _bytes = nullptr;
  ssize_t _size = 0;
};

}  // namespace gale
