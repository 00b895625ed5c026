#pragma once

#include <cstdint>
#include <functional>

#include "engine/base/Types.h"
#include "engine/math/Mat4.h"
#include "engine/renderer/VertexTypes.h"

namespace gale {

class GLProgramState;
class Ref;
class RenderTarget;
class Texture2D;

// What a drawable hands the renderer for one frame. The renderer copies what it needs when the
// command is added (vertices, the function, references on the program state, texture, target and
// owner), so a command object can be reused or dropped right after Renderer::addCommand.
// Commands run in global-z order; commands of equal global z keep the order they were added in.
class RenderCommand {
 public:
  enum class Type { TRIANGLES, CUSTOM, GROUP, BEGIN_TARGET, END_TARGET };

  virtual ~RenderCommand() = default;
  Type getType() const { return _type; }
  float getGlobalOrder() const { return _globalOrder; }

 protected:
  explicit RenderCommand(Type type) : _type(type) {}

  Type _type;
  float _globalOrder = 0.0f;
};

// Triangles in world space with a material: the program state (program and uniform values), a
// texture (on unit 0, GE_Texture0; none for untextured programs) and a blend function.
// Consecutive triangles commands of the same material are drawn with one draw call.
class TrianglesCommand : public RenderCommand {
 public:
  struct Triangles {
    const V3F_C4B_T2F* verts = nullptr;
    const unsigned short* indices = nullptr;  // into `verts`
    int vertCount = 0;
    int indexCount = 0;
  };

  TrianglesCommand() : RenderCommand(Type::TRIANGLES) {}
  void init(float globalOrder, Texture2D* texture, GLProgramState* programState,
            const BlendFunc& blendFunc, const Triangles& triangles);

  Texture2D* getTexture() const { return _texture; }
  GLProgramState* getGLProgramState() const { return _programState; }
  const BlendFunc& getBlendFunc() const { return _blendFunc; }
  const Triangles& getTriangles() const { return _triangles; }

 private:
  Texture2D* _texture = nullptr;
  GLProgramState* _programState = nullptr;
  BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
  Triangles _triangles;
};

// A function run during the render pass, for drawing the engine's batching does not cover. It
// starts with no program, buffer or vertex attribute array bound and may change any GL state;
// the renderer forgets what it knew afterwards. Given a model-view, the director's model-view
// stack holds it while the function runs (GLProgram::setUniformsForBuiltins() then uses it).
class CustomCommand : public RenderCommand {
 public:
  CustomCommand() : RenderCommand(Type::CUSTOM) {}
  // The model-view stack is left as it is.
  void init(float globalOrder);
  void init(float globalOrder, const Mat4& modelView, uint32_t flags);
  // An object the function needs: kept alive (retained) until the command has run.
  void setOwner(Ref* owner) { _owner = owner; }
  Ref* getOwner() const { return _owner; }
  bool hasModelView() const { return _hasModelView; }
  const Mat4& getModelView() const { return _modelView; }
  uint32_t getFlags() const { return _flags; }

  std::function<void()> func;

 private:
  Mat4 _modelView;
  bool _hasModelView = false;
  uint32_t _flags = 0;
  Ref* _owner = nullptr;
};

// A nested queue run in place of the command, in its own global-z order. Renderer::addCommand
// makes the queue and sets its id; between Renderer::pushGroup(id) and popGroup() added commands
// go into it. Each addition makes a new queue.
class GroupCommand : public RenderCommand {
 public:
  GroupCommand() : RenderCommand(Type::GROUP) {}
  void init(float globalOrder);
  int getRenderQueueID() const { return _renderQueueID; }

 private:
  friend class Renderer;
  int _renderQueueID = -1;
};

// Switches drawing to a render target: its framebuffer, a viewport of its size and `projection`
// on the director's projection stack, optionally clearing it first. The matching
// EndTargetCommand restores what was there before.
class BeginTargetCommand : public RenderCommand {
 public:
  BeginTargetCommand() : RenderCommand(Type::BEGIN_TARGET) {}
  void init(float globalOrder, RenderTarget* target, const Mat4& projection);
  // GL clear bits (colour, depth, stencil) and the values to clear to.
  void setClear(unsigned int clearFlags, const Color4F& color, float depth = 1.0f, int stencil = 0);
  // A viewport (target pixels from the bottom left) other than the whole target; init resets it.
  void setViewport(int x, int y, int width, int height);
  bool hasViewport() const { return _hasViewport; }
  const int* getViewport() const { return _viewport; }

  RenderTarget* getTarget() const { return _target; }
  const Mat4& getProjection() const { return _projection; }
  unsigned int getClearFlags() const { return _clearFlags; }
  const Color4F& getClearColor() const { return _clearColor; }
  float getClearDepth() const { return _clearDepth; }
  int getClearStencil() const { return _clearStencil; }

 private:
  RenderTarget* _target = nullptr;
  Mat4 _projection;
  unsigned int _clearFlags = 0;
  Color4F _clearColor;
  float _clearDepth = 1.0f;
  int _clearStencil = 0;
  bool _hasViewport = false;
  int _viewport[4] = {0, 0, 0, 0};
};

class EndTargetCommand : public RenderCommand {
 public:
  EndTargetCommand() : RenderCommand(Type::END_TARGET) {}
  void init(float globalOrder) { _globalOrder = globalOrder; }
};

}  // namespace gale
