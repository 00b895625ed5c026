#pragma once

#include "engine/2d/Sprite.h"

namespace dragonBones {

// The engine sprite a slot shows its images on (its raw and mesh display).
class DBGESprite : public gale::Sprite {
 public:
  // Initialised and autoreleased; null when that fails.
  static DBGESprite* create();
};

}  // namespace dragonBones
