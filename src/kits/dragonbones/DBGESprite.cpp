/*
 * Creates the sprite in two steps, deleting it again when `init` fails.
 */
#include "kits/dragonbones/DBGESprite.h"

namespace dragonBones {

DBGESprite* DBGESprite::create() {
  auto* sprite = new DBGESprite();
  if (!sprite->init()) {
    delete sprite;
    return nullptr;
  }
  sprite->autorelease();
  return sprite;
}

}  // namespace dragonBones
