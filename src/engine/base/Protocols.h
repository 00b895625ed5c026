#pragma once

#include "engine/base/Types.h"

namespace gale {

class Texture2D;

// A drawable whose blending can be chosen.
class BlendProtocol {
 public:
  virtual ~BlendProtocol() = default;
  virtual void setBlendFunc(const BlendFunc& blendFunc) = 0;
  virtual const BlendFunc& getBlendFunc() const = 0;
};

// A drawable that draws one texture.
class TextureProtocol : public BlendProtocol {
 public:
  virtual Texture2D* getTexture() const = 0;
  virtual void setTexture(Texture2D* texture) = 0;
};

}  // namespace gale
