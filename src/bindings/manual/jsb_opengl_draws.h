#pragma once

// The draws of `gl` and the errors the bindings record for `gl.getError`.
//
// Like WebGL, a draw with no program in use draws nothing and records INVALID_OPERATION: the
// context is a compatibility one, where such a draw would go through the fixed-function
// pipeline and paint whatever attribute 0 holds. Draws handed to GL count in the statistics
// overlay's draw calls and vertices while the overlay shows.

#include "bindings/manual/jsb_opengl_conversions.h"

namespace jsb {
namespace gl {

// Keeps `error` for the next gl.getError when none is kept yet (GL keeps its own flags apart).
void recordError(GLenum error);
// gl.getError: the kept error (forgotten then), else GL's own.
GLenum takeError();

// glDrawArrays / glDrawElements (client-side indices) once their arguments are checked.
void drawArrays(GLenum mode, GLint first, GLsizei count);
void drawElements(GLenum mode, GLsizei count, GLenum type, const void* indices);

}  // namespace gl
}  // namespace jsb
