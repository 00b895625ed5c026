/*
 * Stores a function in an autoreleased object whose destructor calls it; failed allocation drops
 * it.
 */
#include "bindings/manual/CleanupTask.h"

#include <new>

void CleanupTask::pushToAutoreleasePool(const std::function<void()>& task) {
  auto* cleanup = new (std::nothrow) CleanupTask();
  if (!cleanup) return;
  cleanup->_task = task;
  cleanup->autorelease();
}

CleanupTask::~CleanupTask() {
  if (_task) _task();
}
