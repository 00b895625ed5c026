#pragma once

#include "engine/base/Types.h"

namespace gale {

class Texture2D;

// What a drawable with a blend function offers.
class BlendProtocol {
 public:
  virtual ~BlendProtocol() = default;
  virtual void setBlendFunc(const BlendFunc& blendFunc) = 0;
  virtual const BlendFunc& getBlendFunc() const = 0;
};

// What a drawable that shows one texture offers.
class TextureProtocol : public BlendProtocol {
 public:
  virtual Texture2D* getTexture() const = 0;
  virtual void setTexture(Texture2D* texture) = 0;
};

// Something that runs until stopped.
class PlayableProtocol {
 public:
  virtual ~PlayableProtocol() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
};

}  // namespace gale
