/*
 * Creates a layer already sized to the design window and handed to the autorelease pool, so a
 * caller has to retain it to keep it.
 */
#include "engine/2d/Layer.h"

#include "engine/base/DesignSize.h"

namespace gale {

Layer* Layer::create() {
  auto* layer = new Layer();
  if (!layer->init()) {
    layer->release();
    return nullptr;
  }
  layer->autorelease();
  return layer;
}

bool Layer::init() {
  setIgnoreAnchorPointForPosition(true);
  setAnchorPoint(Vec2::ANCHOR_MIDDLE);
  setContentSize(getDesignSize());
  return true;
}

std::string Layer::getDescription() const { return "<Layer | Tag = " + std::to_string(_tag) + ">"; }

}  // namespace gale
