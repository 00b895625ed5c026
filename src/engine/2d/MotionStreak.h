#pragma once

#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/base/Protocols.h"
#include "engine/base/RefPtr.h"
#include "engine/renderer/RenderCommand.h"
#include "engine/renderer/VertexTypes.h"

namespace gale {

class Texture2D;

// A fading streak behind a moving node. The node's position is the streak's head, in its
// parent's space, and the streak is drawn in that space (the node's own rotation and scale do not
// bend it). Each update, once the position has been set, a point is added when the head has moved
// at least the minimum segment since the last point; every point fades out over the fade time and
// goes. The points are drawn as a triangle strip `stroke` wide, coloured with the node's colour
// (alpha following each point's fade) and textured along its length when there is a texture.
//
// Fast mode computes each point's edge once, across its own segment; otherwise the edges are
// recomputed every frame with mitred joins. A fade time or stroke not above 0 draws nothing.
class MotionStreak : public Node, public TextureProtocol {
 public:
  // Autoreleased; null (logged) for values that are not finite.
  static MotionStreak* create(float fade, float minSeg, float stroke, const Color3B& color,
                              Texture2D* texture);
  // The image is loaded through the director's texture cache; a path that does not load gives a
  // streak without texture (logged).
  static MotionStreak* create(float fade, float minSeg, float stroke, const Color3B& color,
                              const std::string& path);

  MotionStreak();
  ~MotionStreak() override;

  bool initWithFade(float fade, float minSeg, float stroke, const Color3B& color,
                    Texture2D* texture);
  bool initWithFade(float fade, float minSeg, float stroke, const Color3B& color,
                    const std::string& path);

  // Sets the colour of the streak (the node's colour).
  void tintWithColor(const Color3B& color);
  // Drops every point.
  void reset();

  float getFadeTime() const { return _fadeTime; }
  void setFadeTime(float seconds);
  float getMinSeg() const { return _minSeg; }
  void setMinSeg(float minSeg);
  float getStroke() const { return _stroke; }
  void setStroke(float stroke);
  bool isFastMode() const { return _fastMode; }
  void setFastMode(bool fastMode);
  bool isStartingPositionInitialized() const { return _startingPositionInitialized; }
  void setStartingPositionInitialized(bool initialized) {
    _startingPositionInitialized = initialized;
  }
  // Points alive now (for tests and diagnostics).
  std::size_t getPointCount() const { return _points.size(); }

  Texture2D* getTexture() const override { return _texture.get(); }
  void setTexture(Texture2D* texture) override;
  void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
  const BlendFunc& getBlendFunc() const override { return _blendFunc; }

  // --- node -----------------------------------------------------------------------------------
  void setPosition(const Vec2& position) override;
  using Node::setPosition;
  void setPositionX(float x) override;
  void setPositionY(float y) override;
  void update(float dt) override;
  using Node::visit;
  void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
  using Node::draw;
  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
  std::string getDescription() const override;

 private:
  struct Point {
    Vec2 position;     // parent space
    float life;        // 1 when added, 0 when gone
    Vec2 left, right;  // the strip's edge (fast mode: fixed when the point is added)
  };
  bool initCommon(float fade, float minSeg, float stroke, const Color3B& color);
  void computeEdges(std::size_t from);
  void useProgramFor(Texture2D* texture);

  float _fadeTime = 0.0f;
  float _minSeg = 0.0f;
  float _stroke = 0.0f;
  bool _fastMode = false;
  bool _startingPositionInitialized = false;
  RefPtr<Texture2D> _texture;
  BlendFunc _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
  std::vector<Point> _points;  // oldest first
  Mat4 _parentTransform;

  std::vector<V3F_C4B_T2F> _vertices;
  std::vector<unsigned short> _indices;
  TrianglesCommand _command;
};

}  // namespace gale
