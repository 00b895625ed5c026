#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "engine/base/SlotPool.h"

namespace {

using gale::PooledAllocation;
using gale::SlotPool;

// Slots of a size that is not a multiple of the alignment: every slot aligned, none overlapping
// another, over several pages; a given-back slot is the next one taken.
TEST(SlotPool, SlotsAreAlignedDistinctAndReused) {
  SlotPool pool(40, 64);
  std::vector<std::uintptr_t> slots;
  for (int i = 0; i < 200; ++i) slots.push_back(reinterpret_cast<std::uintptr_t>(pool.take()));
  std::set<std::uintptr_t> sorted(slots.begin(), slots.end());
  ASSERT_EQ(sorted.size(), slots.size());
  std::uintptr_t previous = 0;
  for (std::uintptr_t slot : sorted) {
    EXPECT_EQ(slot % 64, 0u);
    if (previous != 0) {
      EXPECT_GE(slot - previous, 64u);
    }
    previous = slot;
  }
  void* back = reinterpret_cast<void*>(slots[17]);
  pool.give(back);
  EXPECT_EQ(pool.take(), back);
  for (std::uintptr_t slot : slots) pool.give(reinterpret_cast<void*>(slot));
}

struct alignas(32) Pooled : PooledAllocation<Pooled> {
  explicit Pooled(int* destroyed) : destroyed(destroyed) {}
  virtual ~Pooled() { ++*destroyed; }
  int* destroyed;
};

struct Larger : Pooled {
  using Pooled::Pooled;
  char more[200] = {};
};

// Objects of the class are made and destroyed through the pool; a derived class of another
// size is allocated alone and freed the same way, through a base pointer too.
TEST(PooledAllocation, ObjectsTakeAndGiveBackTheirSlots) {
  int destroyed = 0;
  std::vector<Pooled*> objects;
  for (int i = 0; i < 150; ++i) objects.push_back(new Pooled(&destroyed));
  for (Pooled* object : objects) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(object) % 32, 0u);
  Pooled* last = objects.back();
  delete last;
  objects.pop_back();
  Pooled* again = new Pooled(&destroyed);
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(again, last);  // the sanitizer build allocates each object alone
#endif
  objects.push_back(again);
  Pooled* larger = new Larger(&destroyed);
  larger->destroyed = &destroyed;
  objects.push_back(larger);
  for (Pooled* object : objects) delete object;
  EXPECT_EQ(destroyed, 152);
}

}  // namespace
