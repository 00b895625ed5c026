/*
 * Turns script arrays into memory that GL calls can use, and works out before such a call whether
 * it would stay inside that memory. The array readers fill their out structure only on success,
 * either with a converted block it owns or with a pointer borrowed from the script's typed array.
 * The size checks compute in 64 bits what GL would touch and compare it with the bytes at hand or
 * with the driver's limits. Several of them read the current GL state (pixel store, bindings,
 * attributes), so they need a current context and an answer holds only until that state changes.
 */
#include "bindings/manual/jsb_opengl_conversions.h"

#include <cstring>
#include <new>

namespace {

using TypedArrayType = se::Object::TypedArrayType;

// Bytes per element. Zero marks a type that getArray must refuse before it divides by the size.
size_t elementSize(TypedArrayType type) {
  switch (type) {
    case TypedArrayType::INT8:
    case TypedArrayType::UINT8:
    case TypedArrayType::UINT8_CLAMPED:
      return 1;
    case TypedArrayType::INT16:
    case TypedArrayType::UINT16:
      return 2;
    case TypedArrayType::INT32:
    case TypedArrayType::UINT32:
    case TypedArrayType::FLOAT32:
      return 4;
    case TypedArrayType::FLOAT64:
      return 8;
    case TypedArrayType::NONE:
      break;
  }
  return 0;  // BigInt arrays and anything V8 adds later
}

// Element i of typed storage, as a script number would read it.
double elementAt(const uint8_t* bytes, TypedArrayType type, size_t i) {
  // Each listed type fits a double exactly, 32-bit integers and floats included, so nothing is
  // lost here; any narrowing happens afterwards in fromNumber. The memcpy makes the read
  // independent of how the bytes are aligned.
  switch (type) {
#define VELQUIST_ELEMENT(KIND, CTYPE)                            \
  case TypedArrayType::KIND: {                                   \
    CTYPE value;                                                 \
    std::memcpy(&value, bytes + i * sizeof value, sizeof value); \
    return static_cast<double>(value);                           \
  }
    VELQUIST_ELEMENT(INT8, int8_t)
    VELQUIST_ELEMENT(UINT8, uint8_t)
    VELQUIST_ELEMENT(UINT8_CLAMPED, uint8_t)
    VELQUIST_ELEMENT(INT16, int16_t)
    VELQUIST_ELEMENT(UINT16, uint16_t)
    VELQUIST_ELEMENT(INT32, int32_t)
    VELQUIST_ELEMENT(UINT32, uint32_t)
    VELQUIST_ELEMENT(FLOAT32, float)
    VELQUIST_ELEMENT(FLOAT64, double)
#undef VELQUIST_ELEMENT
    case TypedArrayType::NONE:
      break;
  }
  return 0.0;
}

// Declared without a body: only the GLint and GLfloat versions below exist, so getArray cannot be
// used with another element type unless a version is added for it.
template <typename T>
T fromNumber(const se::Value& number);
template <>
GLint fromNumber<GLint>(const se::Value& number) {
  return number.toInt32();
}
template <>
GLfloat fromNumber<GLfloat>(const se::Value& number) {
  return number.toFloat();
}

template <typename T>
bool borrows(TypedArrayType type) {
  // True when the script's storage can be handed to GL as it stands. Unsigned 32-bit elements
  // count as GLint because the width and the bits are the same; 4294967295 is then seen as -1.
  if constexpr (std::is_same<T, GLfloat>::value) return type == TypedArrayType::FLOAT32;
  return type == TypedArrayType::INT32 || type == TypedArrayType::UINT32;
}

void reportArrayData() { se::logError("E/jsbridge (107): Failed to get array data\n"); }

// A plain array is always copied; a typed array is borrowed when its element type matches T and
// converted otherwise. Every failure returns before out is touched, so out keeps what it held. A
// borrowed pointer is good only while the script's array keeps its storage.
template <typename T>
bool getArray(const se::Value& value, GLArrayData<T>* out) {
  if (!value.isObject()) return false;
  se::Object* object = value.toObject();
  if (object->isArray()) {
    uint32_t length = 0;
    // The limit is checked before the allocation, so a huge length set by script cannot ask for a
    // huge block. An empty array is a failure too.
    if (!object->getArrayLength(&length) || length == 0 || length > kMaxGLArrayElements) {
      reportArrayData();
      return false;
    }
    // Zero-filled: an element whose read fails (a throwing getter) stays 0.
    auto* block = static_cast<T*>(std::calloc(length, sizeof(T)));
    if (!block) {
      reportArrayData();
      return false;
    }
    se::Value element;
    // The length was read once, before the allocation: a getter that changes the array during the
    // loop cannot make it write past the block.
    for (uint32_t i = 0; i < length; ++i) {
      if (object->getArrayElement(i, &element)) block[i] = fromNumber<T>(element);
    }
    // The previous block goes only now that the new one is complete. A borrowed pointer belongs to
    // script and must not be freed, which is what the owned flag tells.
    if (out->owned) std::free(out->data);
    out->data = block;
    out->count = length;
    out->owned = true;
    return true;
  }
  if (!object->isTypedArray()) return false;
  uint8_t* bytes = nullptr;
  size_t byteLength = 0;
  object->getTypedArrayData(&bytes, &byteLength);
  if (byteLength == 0 || bytes == nullptr) {
    se::logError("E/jsbridge (120): Failed to get typed array data\n");
    return false;
  }
  const TypedArrayType type = object->getTypedArrayType();
  const size_t size = elementSize(type);
  // Must come before the division below.
  if (size == 0) return false;
  const size_t count = byteLength / size;
  if (count > kMaxGLArrayElements) {
    reportArrayData();
    return false;
  }
  if (borrows<T>(type)) {
    if (out->owned) std::free(out->data);
    out->data = reinterpret_cast<T*>(bytes);
    out->count = static_cast<uint32_t>(count);
    out->owned = false;
    return true;
  }
  // Other element types keep their values, not their bytes: converted one by one.
  auto* block = static_cast<T*>(std::calloc(count == 0 ? 1 : count, sizeof(T)));
  if (!block) {
    reportArrayData();
    return false;
  }
  for (size_t i = 0; i < count; ++i) block[i] = fromNumber<T>(se::Value(elementAt(bytes, type, i)));
  if (out->owned) std::free(out->data);
  out->data = block;
  out->count = static_cast<uint32_t>(count);
  out->owned = true;
  return true;
}

// Bytes of one pixel of `format` in `type`; 0 when unknown.
int64_t pixelBytes(GLenum format, GLenum type) {
  // Packed types hold a whole pixel in one unit, so the format does not matter for them: a 5_6_5
  // pixel is 2 bytes.
  switch (type) {
    case GL_UNSIGNED_BYTE_3_3_2:
    case GL_UNSIGNED_BYTE_2_3_3_REV:
      return 1;
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_5_6_5_REV:
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_4_4_4_4_REV:
    case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT_1_5_5_5_REV:
      return 2;
    case GL_UNSIGNED_INT_8_8_8_8:
    case GL_UNSIGNED_INT_8_8_8_8_REV:
    case GL_UNSIGNED_INT_10_10_10_2:
    case GL_UNSIGNED_INT_2_10_10_10_REV:
    case GL_UNSIGNED_INT_24_8:
    case GL_UNSIGNED_INT_10F_11F_11F_REV:
    case GL_UNSIGNED_INT_5_9_9_9_REV:
      return 4;
    case GL_FLOAT_32_UNSIGNED_INT_24_8_REV:
      return 8;
    default:
      break;
  }
  // For the remaining types the size is that of one component times the components of the format:
  // GL_RGB with GL_UNSIGNED_BYTE gives 3, GL_RGBA with GL_FLOAT gives 16.
  int64_t component = 0;
  switch (type) {
    case GL_UNSIGNED_BYTE:
    case GL_BYTE:
      component = 1;
      break;
    case GL_UNSIGNED_SHORT:
    case GL_SHORT:
    case GL_HALF_FLOAT:
      component = 2;
      break;
    case GL_UNSIGNED_INT:
    case GL_INT:
    case GL_FLOAT:
      component = 4;
      break;
    default:
      return 0;
  }
  switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_RED:
    case GL_GREEN:
    case GL_BLUE:
    case GL_RED_INTEGER:
    case GL_GREEN_INTEGER:
    case GL_BLUE_INTEGER:
    case GL_DEPTH_COMPONENT:
    case GL_STENCIL_INDEX:
      return component;
    case GL_LUMINANCE_ALPHA:
    case GL_RG:
    case GL_RG_INTEGER:
      return 2 * component;
    case GL_RGB:
    case GL_BGR:
    case GL_RGB_INTEGER:
    case GL_BGR_INTEGER:
      return 3 * component;
    case GL_RGBA:
    case GL_BGRA:
    case GL_RGBA_INTEGER:
    case GL_BGRA_INTEGER:
      return 4 * component;
    default:
      return 0;
  }
}

// a * b + c for non-negative operands, INT64_MAX when it does not fit.
int64_t mulAdd(int64_t a, int64_t b, int64_t c) {
  int64_t product = 0, sum = 0;
  // The saturated result is larger than any 32-bit buffer size, so the comparisons that use it
  // simply fail.
  if (__builtin_mul_overflow(a, b, &product) || __builtin_add_overflow(product, c, &sum))
    return INT64_MAX;
  return sum;
}

GLint integerState(GLenum name) {
  // GL leaves the variable alone when it refuses the query, so an unknown name reads as 0.
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

}  // namespace

bool jsb_gl_getFloatArray(const se::Value& value, GLArrayData<GLfloat>* out) {
  return getArray(value, out);
}

bool jsb_gl_getIntArray(const se::Value& value, GLArrayData<GLint>* out) {
  return getArray(value, out);
}

// Borrows the raw bytes of a typed array of any element type, without conversion. An empty array
// or one whose size does not fit 32 bits is refused, and out is then unchanged.
bool jsb_gl_getTypedArrayBytes(const se::Value& value, GLTypedArrayBytes* out) {
  if (!value.isObject() || !value.toObject()->isTypedArray()) return false;
  uint8_t* bytes = nullptr;
  size_t byteLength = 0;
  value.toObject()->getTypedArrayData(&bytes, &byteLength);
  if (bytes == nullptr || byteLength == 0 || byteLength > UINT32_MAX) return false;
  out->size = static_cast<uint32_t>(byteLength);
  out->data = bytes;
  return true;
}

namespace jsb {
namespace gl {

// Bytes from the start of the buffer to the end of the last pixel GL touches, or -1 when the
// format and type pair is unknown. pack selects the state for reading pixels back, otherwise that
// for uploads.
int64_t imageBytes(GLsizei width, GLsizei height, GLenum format, GLenum type, bool pack) {
  const int64_t pixel = pixelBytes(format, type);
  if (pixel == 0) return -1;
  // GL refuses negative sizes itself and touches nothing for an empty image.
  if (width <= 0 || height <= 0) return 0;
  const GLint alignment = integerState(pack ? GL_PACK_ALIGNMENT : GL_UNPACK_ALIGNMENT);
  const GLint rowLength = integerState(pack ? GL_PACK_ROW_LENGTH : GL_UNPACK_ROW_LENGTH);
  const GLint skipRows = integerState(pack ? GL_PACK_SKIP_ROWS : GL_UNPACK_SKIP_ROWS);
  const GLint skipPixels = integerState(pack ? GL_PACK_SKIP_PIXELS : GL_UNPACK_SKIP_PIXELS);
  // Row length and skips are the script's to set: the total saturates instead of overflowing.
  const int64_t align = alignment > 0 ? alignment : 1;
  const int64_t rowPixels = rowLength > 0 ? rowLength : width;
  // Rounds a row up to the alignment. For a 3 x 2 GL_RGB image of unsigned bytes with alignment 4,
  // a row of 9 bytes takes a stride of 12.
  const int64_t stride = (rowPixels * pixel + align - 1) / align * align;
  // The last row counts only up to its last pixel, without padding: the same image needs 1 * 12 +
  // 9 = 21 bytes, not 24. Skipped rows add whole strides, skipped pixels add to the last row.
  return mulAdd(int64_t{skipRows > 0 ? skipRows : 0} + height - 1, stride,
                (int64_t{skipPixels > 0 ? skipPixels : 0} + width) * pixel);
}

bool imageFits(const GLTypedArrayBytes& bytes, GLsizei width, GLsizei height, GLenum format,
               GLenum type, bool pack) {
  const int64_t needed = imageBytes(width, height, format, type, pack);
  // An unknown format (-1) never fits, while an empty image (0) fits any buffer.
  return needed >= 0 && needed <= static_cast<int64_t>(bytes.size);
}

int64_t maxTextureSide(GLenum target, GLint level) {
  // The six cube face targets have consecutive values, so a range test covers them.
  const bool cubeFace =
      target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
  const int64_t largest =
      integerState(cubeFace ? GL_MAX_CUBE_MAP_TEXTURE_SIZE : GL_MAX_TEXTURE_SIZE);
  if (level <= 0) return largest;
  // Each mipmap level halves the side: 4096 at level 0 gives 512 at level 3. From level 31 on the
  // answer is 0, which also keeps the shift count in range.
  return level < 31 ? largest >> level : 0;
}

bool textureSizeFits(GLenum target, GLint level, GLsizei width, GLsizei height) {
  const int64_t largest = maxTextureSide(target, level);
  return width <= largest && height <= largest;
}

bool textureRegionFits(GLenum target, GLint level, GLint x, GLint y, GLsizei width,
                       GLsizei height) {
  const int64_t largest = maxTextureSide(target, level);
  // Added in 64 bits, so an offset near the GLint maximum cannot wrap to a small sum. The bound is
  // the driver's limit for the level, not the size of the bound texture.
  return int64_t{x} + width <= largest && int64_t{y} + height <= largest;
}

bool readSizeFits(GLsizei width, GLsizei height) {
  const int64_t largest = integerState(GL_MAX_TEXTURE_SIZE);
  return width <= largest && height <= largest;
}

namespace {

// Bytes of one 4 x 4 block of the compressed formats whose layout GL fixes; 0 for others.
int64_t compressedBlockBytes(GLenum format) {
  switch (format) {
    case 0x83F0:  // S3TC DXT1 RGB
    case 0x83F1:  // S3TC DXT1 RGBA
    case 0x8D64:  // ETC1 RGB8
    case 0x9270:  // EAC R11
    case 0x9271:  // EAC signed R11
    case 0x9274:  // ETC2 RGB8
    case 0x9275:  // ETC2 sRGB8
    case 0x9276:  // ETC2 RGB8 with punch-through alpha
    case 0x9277:  // ETC2 sRGB8 with punch-through alpha
      return 8;
    case 0x83F2:  // S3TC DXT3
    case 0x83F3:  // S3TC DXT5
    case 0x9272:  // EAC RG11
    case 0x9273:  // EAC signed RG11
    case 0x9278:  // ETC2 RGBA8 with EAC alpha
    case 0x9279:  // ETC2 sRGB8 alpha8 with EAC alpha
      return 16;
    default:
      return 0;
  }
}

}  // namespace

bool compressedFits(const GLTypedArrayBytes& bytes, GLenum format, GLsizei width, GLsizei height,
                    GLsizei imageSize) {
  // The size the caller declares is checked first; for a format without a known block layout it is
  // the only check made.
  if (!sizeFits(bytes, imageSize)) return false;
  const int64_t block = compressedBlockBytes(format);
  if (block == 0 || width <= 0 || height <= 0) return true;
  // Partial blocks at the edges are stored whole: a 5 x 5 image takes 2 x 2 blocks, 32 bytes at 8
  // bytes a block.
  const int64_t blocks = ((int64_t{width} + 3) / 4) * ((int64_t{height} + 3) / 4);
  return mulAdd(blocks, block, 0) <= static_cast<int64_t>(bytes.size);
}

bool arrayBufferBound() { return integerState(GL_ARRAY_BUFFER_BINDING) != 0; }

// True when every enabled vertex attribute has its data for vertices 0 to lastVertex inside its
// buffer. lastVertex must not be negative. With no attribute enabled the answer is true.
bool vertexArraysHold(int64_t lastVertex) {
  // These entry points are pointers that the driver may leave null; without them nothing can be
  // verified, so the answer is no.
  if (glGetVertexAttribiv == nullptr || glGetVertexAttribPointerv == nullptr ||
      glIsBuffer == nullptr || glGetBufferParameteriv == nullptr || glBindBuffer == nullptr)
    return false;
  const GLint attribs = integerState(GL_MAX_VERTEX_ATTRIBS);
  const GLint boundArrayBuffer = integerState(GL_ARRAY_BUFFER_BINDING);
  bool holds = true;
  for (GLint i = 0; i < attribs && holds; ++i) {
    const auto index = static_cast<GLuint>(i);
    GLint enabled = 0;
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    if (!enabled) continue;
    GLint buffer = 0, components = 0, type = 0, stride = 0;
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
    // Without a buffer the attribute points into client memory, whose extent GL cannot report.
    // Leaving by break rather than return lets the binding be restored below.
    if (buffer == 0 || glIsBuffer(static_cast<GLuint>(buffer)) != GL_TRUE) {
      holds = false;
      break;
    }
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_SIZE, &components);
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
    void* pointer = nullptr;
    glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    GLint bufferSize = 0;
    // A buffer's size can be queried only through a binding point, so each buffer is bound here in
    // turn.
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(buffer));
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bufferSize);
    // GL reports a BGRA attribute by this constant in place of a component count.
    if (components == GL_BGRA) components = 4;
    int64_t componentBytes = 4;
    switch (type) {
      case GL_BYTE:
      case GL_UNSIGNED_BYTE:
        componentBytes = 1;
        break;
      case GL_SHORT:
      case GL_UNSIGNED_SHORT:
      case GL_HALF_FLOAT:
        componentBytes = 2;
        break;
      case GL_DOUBLE:
        componentBytes = 8;
        break;
      default:
        break;
    }
    const bool packed = type == GL_INT_2_10_10_10_REV || type == GL_UNSIGNED_INT_2_10_10_10_REV ||
                        type == GL_UNSIGNED_INT_10F_11F_11F_REV;
    // A packed type keeps all its components in one 4-byte unit. A stride of 0 means the elements
    // follow each other directly, so the step is then the element's own size.
    const int64_t elementBytes = packed ? 4 : componentBytes * components;
    const int64_t step = stride > 0 ? stride : elementBytes;
    const auto offset = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
    const auto size = static_cast<uint64_t>(bufferSize > 0 ? bufferSize : 0);
    const auto needed = static_cast<uint64_t>(mulAdd(lastVertex, step, elementBytes));
    // The last vertex needs only its element, not a full step: three floats with stride 20, offset
    // 12 and lastVertex 3 need 3 * 20 + 12 = 72 bytes after the offset, so a buffer of 84. Testing
    // the offset first keeps the unsigned subtraction from wrapping.
    holds = offset <= size && needed <= size - offset;
  }
  // Puts back the array buffer binding that the loop changed, so the caller sees no difference.
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(boundArrayBuffer));
  return holds;
}

bool arraysHold(GLint first, GLsizei count) {
  if (first < 0 || count < 0) return false;
  if (count == 0) return true;  // GL draws nothing
  // First 4 and count 6 reach vertex 9. The sum is made in 64 bits, then held to the range of a
  // GLint.
  const int64_t last = static_cast<int64_t>(first) + count - 1;
  return last <= INT32_MAX && vertexArraysHold(last);
}

bool elementsHold(const GLTypedArrayBytes& bytes, GLsizei count, GLenum type) {
  // With an element buffer bound, GL would take the pointer as an offset into that buffer and not
  // read these bytes, so checking them would prove nothing.
  if (integerState(GL_ELEMENT_ARRAY_BUFFER_BINDING) != 0) return false;
  int64_t size = 0;
  switch (type) {
    case GL_UNSIGNED_BYTE:
      size = 1;
      break;
    case GL_UNSIGNED_SHORT:
      size = 2;
      break;
    case GL_UNSIGNED_INT:
      size = 4;
      break;
    default:
      return true;  // GL refuses the type without reading anything
  }
  if (count < 0) return false;
  if (count == 0) return true;
  // Proves that the loop below stays inside the bytes, so it must come first.
  if (static_cast<int64_t>(count) * size > static_cast<int64_t>(bytes.size)) return false;
  // The highest index decides how far the vertex arrays are read. Indices 0, 2, 7, 1 require
  // vertex 7 to be present, however few are drawn.
  int64_t largest = 0;
  const auto* data = static_cast<const uint8_t*>(bytes.data);
  for (GLsizei i = 0; i < count; ++i) {
    int64_t index = 0;
    if (size == 1) {
      index = data[i];
    } else if (size == 2) {
      uint16_t value;
      std::memcpy(&value, data + 2 * i, 2);
      index = value;
    } else {
      uint32_t value;
      std::memcpy(&value, data + 4 * i, 4);
      index = value;
    }
    if (index > largest) largest = index;
  }
  return vertexArraysHold(largest);
}

void reportMissingEntryPoint(const char* body, const char* glName) {
  gale::log("%s: the GL driver has no %s", body, glName);
}

}  // namespace gl
}  // namespace jsb
