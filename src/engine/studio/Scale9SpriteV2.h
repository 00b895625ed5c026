#pragma once

#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/base/Types.h"
#include "engine/math/Vec2.h"
#include "engine/renderer/RenderCommand.h"
#include "engine/renderer/VertexTypes.h"

namespace gale {
class SpriteFrame;
class Texture2D;
}  // namespace gale

namespace studio {

// A sprite frame (or a whole texture) drawn over the node's content size in one of four ways:
// stretched (SIMPLE), nine-sliced by four insets (SLICED), repeated (TILED) or partly shown
// (FILLED: a horizontal or vertical band, or a radial sweep around the fill centre, from the
// fill start over the fill range, both fractions of the whole). Gray state draws it in shades of
// gray. With trimmed content size on, the frame's trimmed rectangle fills the node and setting a
// frame sets the content size to it; off, the content size is the frame's original size and the
// trimmed rectangle keeps its place inside it.
class Scale9SpriteV2 : public gale::Node {
 public:
  enum class RenderingType { SIMPLE, SLICED, TILED, FILLED };
  enum class FillType { HORIZONTAL, VERTICAL, RADIAL };
  enum class State { NORMAL, GRAY };

  static Scale9SpriteV2* create();
  Scale9SpriteV2();

  // The whole texture as the frame; false (and no frame) for null or a file that is not loaded.
  bool setTexture(gale::Texture2D* texture);
  bool setTexture(const std::string& file);
  // False (and no frame) for null, a frame without texture or a name the frame cache lacks.
  bool setSpriteFrame(gale::SpriteFrame* frame);
  bool setSpriteFrame(const std::string& name);
  gale::SpriteFrame* getSpriteFrame() const { return _frame; }

  void setInsetLeft(float inset) { setInset(&_insetLeft, inset); }
  void setInsetRight(float inset) { setInset(&_insetRight, inset); }
  void setInsetTop(float inset) { setInset(&_insetTop, inset); }
  void setInsetBottom(float inset) { setInset(&_insetBottom, inset); }
  float getInsetLeft() const { return _insetLeft; }
  float getInsetRight() const { return _insetRight; }
  float getInsetTop() const { return _insetTop; }
  float getInsetBottom() const { return _insetBottom; }

  void setRenderingType(RenderingType type);
  RenderingType getRenderingType() const { return _renderingType; }
  void setFillType(FillType type);
  FillType getFillType() const { return _fillType; }
  void setFillStart(float start);
  float getFillStart() const { return _fillStart; }
  void setFillRange(float range);
  float getFillRange() const { return _fillRange; }
  void setFillCenter(const gale::Vec2& centre);
  void setFillCenter(float x, float y) { setFillCenter(gale::Vec2(x, y)); }
  const gale::Vec2& getFillCenter() const { return _fillCenter; }
  // Kept for the distortion a later renderer may apply; drawing does not use them.
  void setDistortionOffset(const gale::Vec2& offset) { _distortionOffset = offset; }
  const gale::Vec2& getDistortionOffset() const { return _distortionOffset; }
  void setDistortionTiling(const gale::Vec2& tiling) { _distortionTiling = tiling; }
  const gale::Vec2& getDistortionTiling() const { return _distortionTiling; }

  void setState(State state);
  State getState() const { return _state; }
  const gale::BlendFunc& getBlendFunc() const { return _blendFunc; }
  void setBlendFunc(const gale::BlendFunc& blendFunc) { _blendFunc = blendFunc; }
  void setBlendFunc(unsigned int source, unsigned int destination) {
    setBlendFunc(gale::BlendFunc{source, destination});
  }
  void enableTrimmedContentSize(bool enabled);
  bool isTrimmedContentSizeEnabled() const { return _trimmedContentSize; }

  void setContentSize(const gale::Size& size) override;
  using gale::Node::draw;
  void draw(gale::Renderer* renderer, const gale::Mat4& transform, uint32_t flags) override;

  // Triangles of the last geometry built (for tests and tools).
  size_t triangleCount() const { return _indices.size() / 3; }

 protected:
  ~Scale9SpriteV2() override;

 private:
  void setInset(float* inset, float value);
  void resetContentSize();
  void rebuild();
  // A rectangle of the node and the part of the frame it shows (fractions u right, v up).
  void addQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1);
  gale::Color4B displayedTint() const;
  void addTriangle(const gale::Vec2 (&points)[3], const gale::Vec2 (&fractions)[3]);
  gale::Tex2F texCoord(float u, float v) const;
  void buildSliced(const gale::Rect& box);
  void buildTiled(const gale::Rect& box);
  void buildFilled(const gale::Rect& box);

  gale::SpriteFrame* _frame = nullptr;
  float _insetLeft = 0, _insetRight = 0, _insetTop = 0, _insetBottom = 0;
  RenderingType _renderingType = RenderingType::SIMPLE;
  FillType _fillType = FillType::HORIZONTAL;
  float _fillStart = 0, _fillRange = 0;
  gale::Vec2 _fillCenter;
  gale::Vec2 _distortionOffset, _distortionTiling;
  State _state = State::NORMAL;
  gale::BlendFunc _blendFunc = gale::BlendFunc::ALPHA_PREMULTIPLIED;
  bool _trimmedContentSize = true;

  std::vector<gale::V3F_C4B_T2F> _vertices;  // node space
  std::vector<gale::V3F_C4B_T2F> _world;
  std::vector<unsigned short> _indices;
  bool _dirty = true;
  gale::Color4B _builtTint;  // the displayed colour and opacity the vertices carry
  gale::TrianglesCommand _command;
};

}  // namespace studio
