#pragma once

#include "engine/base/Ref.h"

namespace gale {

// One accelerometer sample: the acceleration along each axis and the time it was taken.
class Acceleration : public Ref {
 public:
  Acceleration() = default;

  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double timestamp = 0.0;
};

}  // namespace gale
