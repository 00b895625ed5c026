#pragma once

#include "engine/2d/Node.h"

namespace gale {

// A full-window node grouping the content of a scene: it fills the design size, ignores its
// anchor point for positioning and pivots around its centre.
class Layer : public Node {
 public:
  static Layer* create();

  Layer() = default;
  bool init() override;
  std::string getDescription() const override;
};

}  // namespace gale
