#include "bindings/manual/jsb_opengl_draws.h"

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
}

void drawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  if (!programInUse()) return;
  glDrawElements(mode, count, type, indices);
}

}  // namespace gl
}  // namespace jsb
