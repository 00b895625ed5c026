#pragma once

// A test-only drawable: a rectangle of its content size, one colour, optionally textured, drawn
// as a sprite will be (world-space vertices rebuilt only when the visit's flags say the
// transform or size changed, one triangles command, culled outside the view).
#include "engine/2d/Node.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/RenderCommand.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/VertexTypes.h"

namespace test_support {

class QuadNode : public gale::Node {
 public:
  // A `size` rectangle of `color` (taken as given: premultiplied for the default blend),
  // textured when `texture` is given, drawn with the default program that fits.
  static QuadNode* create(const gale::Size& size, const gale::Color4B& color,
                          gale::Texture2D* texture = nullptr) {
    auto* node = new QuadNode();
    node->setContentSize(size);
    node->_color = color;
    node->setTexture(texture);
    node->autorelease();
    return node;
  }

  void setTexture(gale::Texture2D* texture) {
    if (texture != nullptr) texture->retain();
    if (_texture != nullptr) _texture->release();
    _texture = texture;
    setGLProgramState(gale::GLProgramState::getOrCreateWithGLProgramName(
        texture != nullptr ? gale::GLProgram::SHADER_NAME_TEXTURE_COLOR
                           : gale::GLProgram::SHADER_NAME_COLOR));
  }
  void setBlendFunc(const gale::BlendFunc& blend) { _blend = blend; }
  const gale::Color4B& getQuadColor() const { return _color; }
  void setQuadColor(const gale::Color4B& color) {
    _color = color;
    _verticesDirty = true;
  }

  using gale::Node::draw;
  void draw(gale::Renderer* renderer, const gale::Mat4& transform, uint32_t flags) override {
    renderer = rendererOrDirectors(renderer);
    if (!renderer->checkVisibility(transform, _contentSize)) {
      ++culled;
      return;
    }
    if (_verticesDirty || (flags & (FLAGS_TRANSFORM_DIRTY | FLAGS_CONTENT_SIZE_DIRTY)) != 0) {
      const float w = _contentSize.width, h = _contentSize.height;
      gale::V3F_C4B_T2F_Quad local;
      local.tl = {gale::Vec3(0, h, 0), _color, {0, 0}};
      local.bl = {gale::Vec3(0, 0, 0), _color, {0, 1}};
      local.tr = {gale::Vec3(w, h, 0), _color, {1, 0}};
      local.br = {gale::Vec3(w, 0, 0), _color, {1, 1}};
      _world = gale::transformQuad(transform, local);
      _verticesDirty = false;
      ++rebuilds;
    }
    _command.init(_globalZOrder, _texture, getGLProgramState(), _blend,
                  {&_world.tl, gale::kQuadIndices, 4, 6});
    renderer->addCommand(&_command);
  }

  int rebuilds = 0;
  int culled = 0;

 protected:
  ~QuadNode() override {
    if (_texture != nullptr) _texture->release();
  }

 private:
  gale::Color4B _color;
  gale::Texture2D* _texture = nullptr;
  gale::BlendFunc _blend = gale::BlendFunc::ALPHA_PREMULTIPLIED;
  gale::V3F_C4B_T2F_Quad _world;
  bool _verticesDirty = true;
  gale::TrianglesCommand _command;
};

}  // namespace test_support
