#pragma once

#include "engine/2d/Layer.h"
#include "engine/base/Protocols.h"
#include "engine/renderer/RenderCommand.h"
#include "engine/renderer/VertexTypes.h"

namespace gale {

// A layer filled with one colour: a quad of its content size (the window's design size unless
// given) in the node's colour and opacity, drawn with "gale.color". The default blend function
// takes premultiplied colours (the layer premultiplies while its source factor is GL_ONE). The
// anchor point is ignored for positioning, as for every layer.
class LayerColor : public Layer, public BlendProtocol {
 public:
  static LayerColor* create();
  static LayerColor* create(const Color4B& color);
  static LayerColor* create(const Color4B& color, float width, float height);

  LayerColor() = default;
  bool init() override;
  bool initWithColor(const Color4B& color);
  bool initWithColor(const Color4B& color, float width, float height);

  void changeWidthAndHeight(float width, float height);
  void changeWidth(float width);
  void changeHeight(float height);

  void setBlendFunc(const BlendFunc& blendFunc) override {
    _blendFunc = blendFunc;
    _colorsDirty = true;
  }
  const BlendFunc& getBlendFunc() const override { return _blendFunc; }

  void setContentSize(const Size& size) override;
  std::string getDescription() const override;
  using Node::draw;
  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

 protected:
  void updateColor() override;
  // The colour of each corner (bottom left, bottom right, top left, top right), premultiplied.
  virtual void cornerColors(Color4B out[4]) const;
  void markColorsDirty() { _colorsDirty = true; }

 private:
  BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
  V3F_C4B_T2F _world[4];
  bool _colorsDirty = true;
  bool _worldDirty = true;
  TrianglesCommand _command;
};

// A layer filled with a gradient from the start colour and opacity to the end colour and opacity
// along a direction vector (by default (0, -1): the start colour at the top). With compressed
// interpolation (the default) a diagonal gradient still reaches both colours at the layer's
// corners; without it, it spans the vector's length through the centre.
class LayerGradient : public LayerColor {
 public:
  static LayerGradient* create();
  static LayerGradient* create(const Color4B& start, const Color4B& end);
  static LayerGradient* create(const Color4B& start, const Color4B& end, const Vec2& vector);

  LayerGradient() = default;
  bool init() override;
  bool initWithColor(const Color4B& start, const Color4B& end);
  bool initWithColor(const Color4B& start, const Color4B& end, const Vec2& vector);

  const Color3B& getStartColor() const { return _realColor; }
  void setStartColor(const Color3B& color) { setColor(color); }
  const Color3B& getEndColor() const { return _endColor; }
  void setEndColor(const Color3B& color);
  uint8_t getStartOpacity() const { return _startOpacity; }
  void setStartOpacity(uint8_t opacity);
  uint8_t getEndOpacity() const { return _endOpacity; }
  void setEndOpacity(uint8_t opacity);
  // A zero vector is refused (logged): a gradient needs a direction.
  void setVector(const Vec2& vector);
  const Vec2& getVector() const { return _alongVector; }
  bool isCompressedInterpolation() const { return _compressedInterpolation; }
  void setCompressedInterpolation(bool compressed);
  std::string getDescription() const override;

 protected:
  void cornerColors(Color4B out[4]) const override;

 private:
  Color3B _endColor = Color3B::BLACK;
  uint8_t _startOpacity = 255;
  uint8_t _endOpacity = 255;
  Vec2 _alongVector{0.0f, -1.0f};
  bool _compressedInterpolation = true;
};

}  // namespace gale
