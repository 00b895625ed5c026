#include "bindings/manual/jsb_opengl_draws.h"

#include "engine/base/Director.h"
#include "engine/renderer/Renderer.h"

namespace jsb {
namespace gl {

namespace {

GLenum g_keptError = GL_NO_ERROR;

// True when a program is in use; else the draw is refused as WebGL refuses it.
bool programInUse() {
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  if (program != 0) return true;
  recordError(GL_INVALID_OPERATION);
  return false;
}

// A draw GL was handed, in the statistics overlay's figures while it shows: one draw call and
// its vertices (the indices of an indexed draw).
void countDraw(GLsizei vertices) {
  gale::Director* director = gale::Director::existingInstance();
  if (director == nullptr || !director->isDisplayStats() || vertices <= 0) return;
  gale::Renderer* renderer = director->getRenderer();
  if (renderer == nullptr) return;
  renderer->addDrawnBatches(1);
  renderer->addDrawnVertices(static_cast<unsigned>(vertices));
}

}  // namespace

void recordError(GLenum error) {
  if (g_keptError == GL_NO_ERROR) g_keptError = error;
}

GLenum takeError() {
  const GLenum kept = g_keptError;
  g_keptError = GL_NO_ERROR;
  return kept != GL_NO_ERROR ? kept : glGetError();
}

void drawArrays(GLenum mode, GLint first, GLsizei count) {
  if (!programInUse()) return;
  glDrawArrays(mode, first, count);
  countDraw(count);
}

void drawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  if (!programInUse()) return;
  glDrawElements(mode, count, type, indices);
  countDraw(count);
}

}  // namespace gl
}  // namespace jsb
