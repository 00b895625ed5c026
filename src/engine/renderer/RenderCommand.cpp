/*
 * Fills command objects with what the renderer reads when they are added. Pointers are stored
 * without being retained, so they must stay valid until then.
 */
#include "engine/renderer/RenderCommand.h"

namespace gale {

void TrianglesCommand::init(float globalOrder, Texture2D* texture, GLProgramState* programState,
                            const BlendFunc& blendFunc, const Triangles& triangles) {
  _globalOrder = globalOrder;
  _texture = texture;
  _programState = programState;
  _blendFunc = blendFunc;
  _triangles = triangles;
}

void CustomCommand::init(float globalOrder) {
  init(globalOrder, Mat4::IDENTITY, 0);
  // Must follow the call above, which sets the flag to true.
  _hasModelView = false;
}

void CustomCommand::init(float globalOrder, const Mat4& modelView, uint32_t flags) {
  _globalOrder = globalOrder;
  _hasModelView = true;
  _modelView = modelView;
  _flags = flags;
}

void GroupCommand::init(float globalOrder) {
  _globalOrder = globalOrder;
  // Drops the id of the queue from an earlier use.
  _renderQueueID = -1;
}

// Call this before setClear and setViewport, since it switches both off for a reused command. The
// old clear colour, depth and stencil values remain until setClear replaces them.
void BeginTargetCommand::init(float globalOrder, RenderTarget* target, const Mat4& projection) {
  _globalOrder = globalOrder;
  _target = target;
  _projection = projection;
  _clearFlags = 0;
  _hasViewport = false;
}

void BeginTargetCommand::setViewport(int x, int y, int width, int height) {
  _hasViewport = true;
  _viewport[0] = x;
  _viewport[1] = y;
  _viewport[2] = width;
  _viewport[3] = height;
}

void BeginTargetCommand::setClear(unsigned int clearFlags, const Color4F& color, float depth,
                                  int stencil) {
  _clearFlags = clearFlags;
  _clearColor = color;
  _clearDepth = depth;
  _clearStencil = stencil;
}

}  // namespace gale
