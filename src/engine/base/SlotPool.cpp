/*
 * Hands out slots of one size from a free list, cutting a new page only when the list is empty.
 */
#include "engine/base/SlotPool.h"

namespace gale {

// Rounding the size up to a multiple of the alignment keeps each slot in a page aligned: 20 bytes
// at alignment 8 become 24.
SlotPool::SlotPool(std::size_t slotSize, std::size_t alignment)
    : _slotSize((slotSize + alignment - 1) / alignment * alignment), _alignment(alignment) {}

SlotPool::~SlotPool() {
  for (void* page : _pages) ::operator delete (page, std::align_val_t{_alignment});
}

void* SlotPool::take() {
  if (_free.empty()) grow();
  void* slot = _free.back();
  _free.pop_back();
  return slot;
}

void SlotPool::give(void* slot) {
  if (slot) _free.push_back(slot);
}

void SlotPool::grow() {
  auto* page = static_cast<unsigned char*>(
      ::operator new (kSlotsPerPage* _slotSize, std::align_val_t{_alignment}));
  _pages.push_back(page);
  _free.reserve(_free.size() + kSlotsPerPage);
  for (std::size_t i = kSlotsPerPage; i-- > 0;) _free.push_back(page + i * _slotSize);
}

}  // namespace gale
