#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace gale {

// Memory for objects that are made and freed by the thousand on the engine thread and read
// together every frame (the scheduler's entries, the functions they call): slots of one size
// cut from pages of their own, so that a frame walks a few dense pages instead of objects
// scattered over the whole heap. Freed slots are reused, never returned. Engine thread only.
class SlotPool {
 public:
  SlotPool(std::size_t slotSize, std::size_t alignment);
  // Frees the pages: every slot must have been given back.
  ~SlotPool();
  SlotPool(const SlotPool&) = delete;
  SlotPool& operator=(const SlotPool&) = delete;

  void* take();
  void give(void* slot);

 private:
  static constexpr std::size_t kSlotsPerPage = 64;

  void grow();

  std::size_t _slotSize;
  std::size_t _alignment;
  std::vector<void*> _pages;
  std::vector<void*> _free;  // a fresh page's lowest slot is taken first
};

// Derive a class from PooledAllocation<Class> to have `new Class` take its memory from a pool
// of its own. A derived class of another size, and every object of the sanitizer build (so
// that a use after free is still caught), is allocated alone.
template <typename T>
class PooledAllocation {
 public:
  static void* operator new(std::size_t size) {
    if (!kPooled || size != sizeof(T)) return ::operator new (size, std::align_val_t{alignof(T)});
    return pool().take();
  }
  static void operator delete(void* slot, std::size_t size) {
    if (!kPooled || size != sizeof(T)) {
      ::operator delete (slot, std::align_val_t{alignof(T)});
      return;
    }
    pool().give(slot);
  }

 private:
#if defined(__SANITIZE_ADDRESS__)
  static constexpr bool kPooled = false;
#else
  static constexpr bool kPooled = true;
#endif

  static SlotPool& pool() {
    static SlotPool* pool = new SlotPool(sizeof(T), alignof(T));  // outlives its objects
    return *pool;
  }
};

}  // namespace gale
