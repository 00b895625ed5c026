/*
 * Tests reference counting and the autorelease pool with objects whose destructors add to a
 * counter owned by the test, so deaths stay visible after an object is gone. The pool tests use
 * the shared current pool and clear it by hand, since no frame loop runs here.
 */
#include <gtest/gtest.h>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Ref.h"

namespace {

struct Tracked : gale::Ref {
  explicit Tracked(int* deaths) : deaths(deaths) {}
  ~Tracked() override { ++*deaths; }
  int* deaths;
};

TEST(Ref, CountStartsAtOneAndReleaseDeletes) {
  int deaths = 0;
  auto* object = new Tracked(&deaths);
  EXPECT_EQ(object->getReferenceCount(), 1u);
  object->retain();
  EXPECT_EQ(object->getReferenceCount(), 2u);
  object->release();
  EXPECT_EQ(deaths, 0);
  object->release();
  EXPECT_EQ(deaths, 1);
}

TEST(AutoreleasePool, ClearGivesBackEachReferenceOnce) {
  int deaths = 0;
  auto* pool = gale::PoolManager::getInstance()->getCurrentPool();
  auto* object = new Tracked(&deaths);
  // The count goes from 1 to 3. Two autoreleases queue two releases, so the clear takes it to 1
  // and the object lives until the explicit release.
  object->retain();
  object->retain();
  object->autorelease();
  object->autorelease();
  pool->clear();
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(object->getReferenceCount(), 1u);
  object->release();
  EXPECT_EQ(deaths, 1);
}

// A destructor that autoreleases another object during a clear: the second object is
// released within the same clear.
struct Chained : gale::Ref {
  Chained(gale::Ref* next, int* deaths) : next(next), deaths(deaths) {}
  ~Chained() override {
    ++*deaths;
    // `next` was created with a count of 1 that nobody else gives back, so this autorelease is
    // what ends it.
    if (next) next->autorelease();
  }
  gale::Ref* next;
  int* deaths;
};

TEST(AutoreleasePool, ObjectsAddedDuringClearAreReleasedInThatClear) {
  int deaths = 0;
  auto* second = new Chained(nullptr, &deaths);
  auto* first = new Chained(second, &deaths);
  first->autorelease();
  gale::PoolManager::getInstance()->getCurrentPool()->clear();
  EXPECT_EQ(deaths, 2);
  EXPECT_EQ(gale::PoolManager::getInstance()->getCurrentPool()->size(), 0u);
}

}  // namespace
