#pragma once

#include <functional>

#include "engine/base/Ref.h"

// Runs one function when the autorelease pool lets it go: how a release reached from inside
// a garbage collection is put off until the collection is over (the end of the frame, or a
// cleanup hook clearing the pool).
class CleanupTask : public gale::Ref {
 public:
  static void pushToAutoreleasePool(const std::function<void()>& task);
  ~CleanupTask() override;

 private:
  CleanupTask() = default;
  std::function<void()> _task;
};
