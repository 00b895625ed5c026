#pragma once

// What the functions of `gl` need beyond the scalar conversions: uniform and vertex-attribute
// arrays, raw typed-array bytes, and the tests that keep GL from reading or writing outside the
// script memory it is handed. Includes GLEW, so it comes before any other GL header.

#include <GL/glew.h>

#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "bindings/jsbridge/v8/se.h"
#include "engine/base/Log.h"

// The values of one array argument for the duration of one call: borrowed from a typed array
// whose elements are already T, or an owned copy, freed with the holder on every path.
template <typename T>
struct GLArrayData {
  static_assert(std::is_same<T, GLint>::value || std::is_same<T, GLfloat>::value,
                "GL arrays hold 32-bit integers or floats");
  T* data = nullptr;
  uint32_t count = 0;
  bool owned = false;

  GLArrayData() = default;
  GLArrayData(const GLArrayData&) = delete;
  GLArrayData& operator=(const GLArrayData&) = delete;
  ~GLArrayData() {
    if (owned) std::free(data);
  }
};

// A typed array's storage, borrowed for the duration of one call.
struct GLTypedArrayBytes {
  uint32_t size = 0;
  void* data = nullptr;
};

// Arrays longer than this are refused: no call needs more, and the copy stays bounded.
constexpr uint32_t kMaxGLArrayElements = 1u << 24;

// An Array (copied: every element by its number value, anything else as 0) or a typed array (a
// Float32Array is borrowed; other element types are converted into a copy). An empty or too long
// Array logs "Failed to get array data", an empty typed array "Failed to get typed array data";
// other values fail silently. On failure `out` is untouched.
bool jsb_gl_getFloatArray(const se::Value& value, GLArrayData<GLfloat>* out);
// The same for integers: Int32Array and Uint32Array are borrowed.
bool jsb_gl_getIntArray(const se::Value& value, GLArrayData<GLint>* out);
// A non-empty typed array of any element type, as bytes; nothing else. Never logs.
bool jsb_gl_getTypedArrayBytes(const se::Value& value, GLTypedArrayBytes* out);

namespace jsb {
namespace gl {

// Bytes GL reads or writes for a width x height image of `format` and `type` under the current
// pack (readPixels) or unpack (texture uploads) settings: alignment, row length and skipped rows
// and pixels. -1 for a format and type whose pixel size is unknown.
int64_t imageBytes(GLsizei width, GLsizei height, GLenum format, GLenum type, bool pack);
// True when `bytes` holds the image; a format or type of unknown size is refused.
bool imageFits(const GLTypedArrayBytes& bytes, GLsizei width, GLsizei height, GLenum format,
               GLenum type, bool pack);
// Draws read every enabled vertex attribute array at each vertex they draw. True when each such
// array reads from a buffer (one enabled without a buffer would make GL read client memory at
// whatever address its pointer holds, null at first) that holds vertices 0 .. lastVertex.
bool vertexArraysHold(int64_t lastVertex);
// glDrawArrays(mode, first, count): the vertices first .. first + count - 1.
bool arraysHold(GLint first, GLsizei count);
// glDrawElements with client-side indices: no element array buffer is bound (the pointer would
// otherwise be an offset into it), `bytes` holds `count` indices of `type`, and the arrays hold
// the largest of them.
bool elementsHold(const GLTypedArrayBytes& bytes, GLsizei count, GLenum type);
// True when an array buffer is bound, so the pointer of glVertexAttribPointer is an offset into
// it and never an address.
bool arrayBufferBound();
inline const void* offsetPointer(GLint offset) {
  return reinterpret_cast<const void*>(static_cast<intptr_t>(offset));
}
// A size argument within a typed array: 0 <= size (GL refuses negative sizes itself) ... bytes.
inline bool sizeFits(const GLTypedArrayBytes& bytes, GLsizei size) {
  return size <= 0 || static_cast<uint32_t>(size) <= bytes.size;
}

// False, with a logged line, when the driver gave no entry point for the GL function `glName`.
void reportMissingEntryPoint(const char* body, const char* glName);
template <typename F>
inline bool hasEntryPoint(F function, const char* body, const char* glName) {
  if (function != nullptr) return true;
  reportMissingEntryPoint(body, glName);
  return false;
}
// The same test without the report, for the fast C functions (which fall back to the entry,
// and the entry reports).
template <typename F>
inline bool isLoaded(F function) {
  return function != nullptr;
}

}  // namespace gl
}  // namespace jsb
