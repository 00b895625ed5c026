/*
 * Carries out the `gl` calls that need several steps: a body checks its argument count, converts
 * the arguments, makes sure the GL functions it needs are loaded, then calls GL and puts the
 * result in the call state. Bodies that differ only in the GL function share a template that takes
 * the function as a parameter. A body that returns false has failed, and the wrapper generated for
 * it near the end passes its own line number to the shared entry runner. Nothing is kept between
 * calls. The last function attaches ge.GLNode and the `gl` functions to their namespace objects.
 */
#include "bindings/manual/jsb_opengl_manual.h"
#include "bindings/manual/jsb_opengl_conversions.h"  // GLEW first

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_global.h"
#include "bindings/manual/jsb_opengl_functions.h"
#include "bindings/manual/jsb_opengl_node.h"
#include "bindings/manual/jsb_template.h"

// Every query starts its outputs at 0 (sizes and types of active variables at -1), so what a
// rejected query leaves behind is defined: "" for a log or source of length 0, [] for a count of
// 0, {size: -1, type: -1, name: ""} for a rejected index. Scratch buffers are zero-filled.

namespace {

using jsb::gl::hasEntryPoint;

// Default texts of the two reports below; the texture parameter and uniform queries pass longer
// ones that start with their own name.
constexpr const char* kInvalidCount = "Invalid number of arguments";
constexpr const char* kBadArguments = "Error processing arguments";

// `line` is the number the report carries. It is passed in by the body and is not the position of
// the call in the source.
bool countIs(const se::CallState& s, size_t expected, int line, const char* body,
             const char* text = kInvalidCount) {
  if (s.args().size() == expected) return true;
  jsb::reportDetail(SE_SOURCE_PATH, line, body, text);
  return false;
}

// Returns false in every case, so a body can report and fail in one statement.
bool refuse(int line, const char* body, const char* text = kBadArguments) {
  jsb::reportDetail(SE_SOURCE_PATH, line, body, text);
  return false;
}

// Zero-filled scratch storage of at least one element; null when it cannot be had.
template <typename T>
std::unique_ptr<T[]> scratch(GLint count) {
  // A count of 0 or less still gives one element, so callers can read or terminate index 0 without
  // a test of their own.
  const size_t n = count > 0 ? static_cast<size_t>(count) : 1;
  // The trailing parentheses zero the elements, and nothrow turns a failed allocation into a null
  // pointer that the callers test.
  return std::unique_ptr<T[]>(new (std::nothrow) T[n]());
}

// A query GL rejects leaves the 0, which callers take as "none". The pointer of glGetProgramiv is
// not tested here, so callers test it first.
GLint programInteger(GLuint program, GLenum name) {
  GLint value = 0;
  glGetProgramiv(program, name, &value);
  return value;
}

// ---- object names ------------------------------------------------------------------------------

template <typename Gen>
bool generateName(se::CallState& s, const char* body, int countLine, Gen gen, const char* glName) {
  if (!countIs(s, 0, countLine, body)) return false;
  if (!hasEntryPoint(gen, body, glName)) return false;
  // If GL makes no name, the script receives 0, which is the name of no object.
  GLuint name = 0;
  gen(1, &name);
  s.rval().setUint32(name);
  return true;
}

// Deletes one name. GL silently ignores 0 and names it does not know, so those succeed here too;
// only a wrong argument count, a value that does not convert or a missing entry point fails.
template <typename Delete>
bool deleteName(se::CallState& s, const char* body, int countLine, int argsLine, Delete del,
                const char* glName) {
  if (!countIs(s, 1, countLine, body)) return false;
  GLuint name = 0;
  if (!seval_to_uint32(s.args()[0], &name)) return refuse(argsLine, body);
  if (!hasEntryPoint(del, body, glName)) return false;
  del(1, &name);
  return true;
}

// The number is the line reported when the script passes arguments. The deletes further down take
// a second number, reported when the name does not convert.
bool JSB_glGenTextures(se::CallState& s) {
  return generateName(s, "JSB_glGenTextures", 35, glGenTextures, "glGenTextures");
}
bool JSB_glGenBuffers(se::CallState& s) {
  return generateName(s, "JSB_glGenBuffers", 48, glGenBuffers, "glGenBuffers");
}
bool JSB_glGenRenderbuffers(se::CallState& s) {
  return generateName(s, "JSB_glGenRenderbuffers", 60, glGenRenderbuffers, "glGenRenderbuffers");
}
bool JSB_glGenFramebuffers(se::CallState& s) {
  return generateName(s, "JSB_glGenFramebuffers", 72, glGenFramebuffers, "glGenFramebuffers");
}
bool JSB_glDeleteTextures(se::CallState& s) {
  return deleteName(s, "JSB_glDeleteTextures", 84, 90, glDeleteTextures, "glDeleteTextures");
}
bool JSB_glDeleteBuffers(se::CallState& s) {
  return deleteName(s, "JSB_glDeleteBuffers", 101, 107, glDeleteBuffers, "glDeleteBuffers");
}
bool JSB_glDeleteRenderbuffers(se::CallState& s) {
  return deleteName(s, "JSB_glDeleteRenderbuffers", 118, 124, glDeleteRenderbuffers,
                    "glDeleteRenderbuffers");
}
bool JSB_glDeleteFramebuffers(se::CallState& s) {
  return deleteName(s, "JSB_glDeleteFramebuffers", 135, 141, glDeleteFramebuffers,
                    "glDeleteFramebuffers");
}

// ---- shader source and parameters
// ----------------------------------------------------------------

bool JSB_glShaderSource(se::CallState& s) {
  const char* body = "JSB_glShaderSource";
  if (!countIs(s, 2, 152, body)) return false;
  GLuint shader = 0;
  std::string source;
  // The &= does not short-circuit: both arguments are converted even when the first fails, and one
  // report covers either failure.
  bool ok = seval_to_uint32(s.args()[0], &shader);
  ok &= seval_to_std_string(s.args()[1], &source);
  if (!ok) return refuse(159, body);
  if (!hasEntryPoint(glShaderSource, body, "glShaderSource")) return false;
  // GL copies the text during the call, so the local string may go when the body returns. The null
  // length array makes GL read up to the first zero byte, so a source with a zero inside it ends
  // there.
  const GLchar* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  return true;
}

// glGet...iv of a shader or program: one value for the names WebGL knows, up to three for some
// later ones, so the output has room for four.
template <typename Get>
bool getObjectParameter(se::CallState& s, const char* body, int countLine, int argsLine, Get get,
                        const char* glName) {
  if (!countIs(s, 2, countLine, body)) return false;
  GLuint object = 0, name = 0;
  bool ok = seval_to_uint32(s.args()[0], &object);
  ok &= seval_to_uint32(s.args()[1], &name);
  if (!ok) return refuse(argsLine, body);
  if (!hasEntryPoint(get, body, glName)) return false;
  GLint values[4] = {0, 0, 0, 0};
  get(object, name, values);
  // Only the first value is returned, as a number: a compile or link status reaches the script as
  // 0 or 1, not as a boolean.
  s.rval().setInt32(values[0]);
  return true;
}

bool JSB_glGetShaderiv(se::CallState& s) {
  return getObjectParameter(s, "JSB_glGetShaderiv", 171, 178, glGetShaderiv, "glGetShaderiv");
}
bool JSB_glGetProgramiv(se::CallState& s) {
  return getObjectParameter(s, "JSB_glGetProgramiv", 190, 197, glGetProgramiv, "glGetProgramiv");
}

// ---- logs and source ---------------------------------------------------------------------------

// The text of a log or source: its length (with the terminating zero) from `lengthOf`, then
// the text from `read`.
template <typename GetLength, typename Read>
bool getText(se::CallState& s, const char* body, int countLine, int argsLine, GetLength lengthOf,
             GLenum lengthName, Read read, const char* glName) {
  if (!countIs(s, 1, countLine, body)) return false;
  GLuint object = 0;
  if (!seval_to_uint32(s.args()[0], &object)) return refuse(argsLine, body);
  // Both functions are needed, one for the length and one for the text. Whichever is missing, the
  // report names the reading one.
  if (!hasEntryPoint(lengthOf, body, glName) || !hasEntryPoint(read, body, glName)) return false;
  GLint length = 0;
  lengthOf(object, lengthName, &length);
  // A length of 0 means there is no text, or that GL rejected the object and left the 0 in place.
  // Both give an empty string, not a failure.
  if (length <= 0) {
    s.rval().setString("");
    return true;
  }
  auto text = scratch<GLchar>(length);
  if (!text) return refuse(argsLine, body);
  read(object, length, nullptr, text.get());
  // The last element is the terminator whatever GL wrote. A log "ok" has length 3: the letters
  // take indexes 0 and 1, and index 2 is set to zero.
  text[length - 1] = '\0';
  s.rval().setString(text.get());
  return true;
}

// The length comes from the parameter query of the same kind of object: glGetProgramiv here,
// glGetShaderiv for the two shader texts below.
bool JSB_glGetProgramInfoLog(se::CallState& s) {
  return getText(s, "JSB_glGetProgramInfoLog", 209, 215, glGetProgramiv, GL_INFO_LOG_LENGTH,
                 glGetProgramInfoLog, "glGetProgramInfoLog");
}
bool JSB_glGetShaderInfoLog(se::CallState& s) {
  return getText(s, "JSB_glGetShaderInfoLog", 232, 238, glGetShaderiv, GL_INFO_LOG_LENGTH,
                 glGetShaderInfoLog, "glGetShaderInfoLog");
}
bool JSB_glGetShaderSource(se::CallState& s) {
  return getText(s, "JSB_glGetShaderSource", 255, 261, glGetShaderiv, GL_SHADER_SOURCE_LENGTH,
                 glGetShaderSource, "glGetShaderSource");
}

// ---- active variables and attached shaders ------------------------------------------------------

template <typename GetActive>
bool getActive(se::CallState& s, const char* body, int countLine, int argsLine,
               GLenum maxLengthName, GetActive getActiveVariable, const char* glName) {
  if (!countIs(s, 2, countLine, body)) return false;
  GLuint program = 0, index = 0;
  bool ok = seval_to_uint32(s.args()[0], &program);
  ok &= seval_to_uint32(s.args()[1], &index);
  if (!ok) return refuse(argsLine, body);
  if (!hasEntryPoint(glGetProgramiv, body, "glGetProgramiv") ||
      !hasEntryPoint(getActiveVariable, body, glName))
    return false;
  // The longest name among the program's active variables of this kind, counting the terminator; 0
  // when there are none or the program is rejected.
  const GLint maxLength = programInteger(program, maxLengthName);
  auto name = scratch<GLchar>(maxLength);
  if (!name) return refuse(argsLine, body);
  GLint size = -1;
  // All bits set, so the conversion to int32_t further down hands the script -1 if GL never writes
  // a type.
  GLenum type = static_cast<GLenum>(-1);
  // GL is told the real maximum, not the size of the scratch buffer, so with a maximum of 0 it has
  // no room to write and the name stays empty.
  getActiveVariable(program, index, maxLength > 0 ? maxLength : 0, nullptr, &size, &type,
                    name.get());
  // With a maximum of 12 this sets index 11. With 0 it sets index 0, which exists because the
  // scratch buffer has at least one element.
  name[maxLength > 0 ? maxLength - 1 : 0] = '\0';
  se::RootedObjectHolder description(se::Object::createPlainObject());
  // A failed allocation is reported with the same line and text as a bad argument.
  if (!description) return refuse(argsLine, body);
  description->setProperty("size", se::Value(static_cast<int32_t>(size)));
  description->setProperty("type", se::Value(static_cast<int32_t>(type)));
  description->setProperty("name", se::Value(name.get()));
  s.rval().setObject(description.get());
  return true;
}

bool JSB_glGetActiveAttrib(se::CallState& s) {
  return getActive(s, "JSB_glGetActiveAttrib", 282, 289, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH,
                   glGetActiveAttrib, "glGetActiveAttrib");
}
bool JSB_glGetActiveUniform(se::CallState& s) {
  return getActive(s, "JSB_glGetActiveUniform", 321, 328, GL_ACTIVE_UNIFORM_MAX_LENGTH,
                   glGetActiveUniform, "glGetActiveUniform");
}

// Returns the names of the shaders attached to a program as an array of numbers. A rejected
// program counts as having none and gives an empty array.
bool JSB_glGetAttachedShaders(se::CallState& s) {
  const char* body = "JSB_glGetAttachedShaders";
  if (!countIs(s, 1, 353, body)) return false;
  GLuint program = 0;
  if (!seval_to_uint32(s.args()[0], &program)) return refuse(359, body);
  if (!hasEntryPoint(glGetProgramiv, body, "glGetProgramiv") ||
      !hasEntryPoint(glGetAttachedShaders, body, "glGetAttachedShaders"))
    return false;
  const GLint count = programInteger(program, GL_ATTACHED_SHADERS);
  auto shaders = scratch<GLuint>(count);
  if (!shaders) return refuse(359, body);
  GLsizei written = 0;
  // The buffer holds exactly `count` names, and that is also the limit given to GL. With nothing
  // attached the call is skipped.
  if (count > 0) glGetAttachedShaders(program, count, &written, shaders.get());
  // The signed count is brought to 0 or more before it becomes the array length and the loop
  // bound.
  const uint32_t length = count > 0 ? static_cast<uint32_t>(count) : 0;
  se::RootedObjectHolder array(se::Object::createArrayObject(length));
  if (!array) return refuse(359, body);
  for (uint32_t i = 0; i < length; ++i) array->setArrayElement(i, se::Value(shaders[i]));
  s.rval().setObject(array.get());
  return true;
}

// ---- extensions
// ----------------------------------------------------------------------------------

bool JSB_glGetSupportedExtensions(se::CallState& s) {
  const char* body = "JSB_glGetSupportedExtensions";
  if (!countIs(s, 0, 386, body)) return false;
  // glGetString belongs to GL 1.1, which is linked directly and not loaded by GLEW, so there is no
  // entry point to test.
  const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (extensions == nullptr) {
    // No context, or one without the single extension string: nothing to list.
    se::RootedObjectHolder empty(se::Object::createArrayObject(0));
    if (!empty) return false;
    s.rval().setObject(empty.get());
    return true;
  }
  std::string text(extensions);
  const size_t length = text.size();
  // Created with one element because the loop below stores at least one, even for an empty string;
  // storing past the end makes the array grow.
  se::RootedObjectHolder array(se::Object::createArrayObject(1));
  if (!array) return false;
  // A separator (space or comma) or the end closes a name; the character after a separator
  // always starts the next name.
  uint32_t k = 0;
  // For "GL_A GL_B" (length 9) the space at 4 closes characters 0 to 3, start becomes 5 and i
  // becomes 6; at i = 9 the end closes characters 5 to 8.
  size_t start = 0;
  // The bound is length + 1 so that the end of the string gets a turn of its own and closes the
  // last name.
  for (size_t i = 0; i < length + 1;) {
    if (i == length || text[i] == ' ' || text[i] == ',') {
      array->setArrayElement(k++, se::Value(text.substr(start, i - start)));
      start = i + 1;
      // Steps over the separator and the character after it. For "GL_A " (length 5) i goes from 4
      // to 6 and the loop ends, so a trailing separator adds no empty name.
      i += 2;
    } else {
      i += 1;
    }
  }
  s.rval().setObject(array.get());
  return true;
}

// ---- texture parameters and uniforms
// ----------------------------------------------------------------

bool JSB_glGetTexParameterfv(se::CallState& s) {
  const char* body = "JSB_glGetTexParameterfv";
  if (!countIs(s, 2, 423, body, "JSB_glGetTexParameterfv: Invalid number of arguments"))
    return false;
  GLuint target = 0, name = 0;
  bool ok = seval_to_uint32(s.args()[0], &target);
  ok &= seval_to_uint32(s.args()[1], &name);
  if (!ok) return refuse(431, body, "JSB_glGetTexParameterfv: Error processing arguments");
  // Room for the four values of a border colour or swizzle; the first is the result.
  GLfloat values[4] = {0, 0, 0, 0};
  // Also a GL 1.1 function, hence no entry point test.
  glGetTexParameterfv(target, name, values);
  // Parameters that are enumerants come back as floats too: a linear filter reads as 9729. A
  // rejected query gives 0.
  s.rval().setFloat(values[0]);
  return true;
}

// How to read back a uniform of one GL type: the number of 32-bit values it holds, and whether the
// integer or the float query fetches them.
struct UniformKind {
  GLenum type;
  int components;
  bool integer;
};

// The types the uniform query can return. A type that is not listed, such as a sampler, makes it
// fail. The largest entry has 16 components, which is the size of the read buffers there, so a
// larger type needs larger buffers.
constexpr UniformKind kUniformKinds[] = {
    {GL_INT, 1, true},         {GL_INT_VEC2, 2, true},     {GL_INT_VEC3, 3, true},
    {GL_INT_VEC4, 4, true},    {GL_FLOAT, 1, false},       {GL_FLOAT_VEC2, 2, false},
    {GL_FLOAT_VEC3, 3, false}, {GL_FLOAT_VEC4, 4, false},  {GL_FLOAT_MAT2, 4, false},
    {GL_FLOAT_MAT3, 9, false}, {GL_FLOAT_MAT4, 16, false},
};

// Returns a uniform's value as a typed array, even for a single int or float. GL does not report a
// type by location, so the body looks through the active uniforms first and then picks the query
// that fits the type.
bool JSB_glGetUniformfv(se::CallState& s) {
  const char* body = "JSB_glGetUniformfv";
  if (!countIs(s, 2, 445, body, "JSB_glGetUniformfv: Invalid number of arguments")) return false;
  GLuint program = 0, location = 0;
  bool ok = seval_to_uint32(s.args()[0], &program);
  ok &= seval_to_uint32(s.args()[1], &location);
  if (!ok) return refuse(453, body, "JSB_glGetUniformfv: Error processing arguments");
  // All five are tested before any is used, since which of the last two is needed is known only
  // after the type is found.
  if (!hasEntryPoint(glGetProgramiv, body, "glGetProgramiv") ||
      !hasEntryPoint(glGetActiveUniform, body, "glGetActiveUniform") ||
      !hasEntryPoint(glGetUniformLocation, body, "glGetUniformLocation") ||
      !hasEntryPoint(glGetUniformiv, body, "glGetUniformiv") ||
      !hasEntryPoint(glGetUniformfv, body, "glGetUniformfv"))
    return false;
  // The uniform's type: that of the active uniform whose location is the one asked for.
  const GLint uniforms = programInteger(program, GL_ACTIVE_UNIFORMS);
  const GLint maxLength = programInteger(program, GL_ACTIVE_UNIFORM_MAX_LENGTH);
  // One element more than the longest name, to match the bytes cleared in the loop: with a maximum
  // of 8, both are 9.
  auto name = scratch<GLchar>(maxLength + 1);
  if (!name) return refuse(453, body, "JSB_glGetUniformfv: Error processing arguments");
  // Stands for "not found". No type in the table has this value, so an unknown location ends in
  // the unsupported type error below.
  GLint type = -1;
  for (GLint i = 0; i < uniforms; ++i) {
    GLint size = -1;
    GLenum found = static_cast<GLenum>(-1);
    // Clears the previous turn's name, so a query GL rejects cannot be matched under the old one,
    // and keeps a zero after the longest name.
    std::memset(name.get(), 0, static_cast<size_t>(maxLength > 0 ? maxLength : 0) + 1);
    glGetActiveUniform(program, static_cast<GLuint>(i), maxLength > 0 ? maxLength : 0, nullptr,
                       &size, &found, name.get());
    // An array uniform is listed once, and the name it is listed under gives the location of its
    // first element.
    if (glGetUniformLocation(program, name.get()) == static_cast<GLint>(location)) {
      type = static_cast<GLint>(found);
      break;
    }
  }
  const UniformKind* kind = nullptr;
  // The types in the table are distinct, so at most one entry matches and the loop needs no break.
  for (const UniformKind& candidate : kUniformKinds)
    if (static_cast<GLint>(candidate.type) == type) kind = &candidate;
  if (kind == nullptr) {
    SE_LOGE_AT(535, "JSB_glGetUniformfv: Uniform Type (%d) not supported\n", type);
    return false;
  }
  // The length is in bytes: a 3 x 3 matrix has 9 components and takes 36 of the 64 bytes in the
  // read buffer.
  const auto byteLength = static_cast<size_t>(kind->components) * 4;
  se::Object* values = nullptr;
  if (kind->integer) {
    GLint read[16] = {};
    glGetUniformiv(program, static_cast<GLint>(location), read);
    values = se::Object::createTypedArray(se::Object::TypedArrayType::INT32, read, byteLength);
  } else {
    GLfloat read[16] = {};
    glGetUniformfv(program, static_cast<GLint>(location), read);
    values = se::Object::createTypedArray(se::Object::TypedArrayType::FLOAT32, read, byteLength);
  }
  // One holder and one null test serve both branches.
  se::RootedObjectHolder holder(values);
  if (!holder) return false;
  s.rval().setObject(holder.get());
  return true;
}

// ---- entries
// ---------------------------------------------------------------------------------------

}  // namespace

// Each entry reports a failure with the line of its own table row.
#define JSB_OPENGL_ENTRY(body, line)                                   \
  void body##_entry(const v8::FunctionCallbackInfo<v8::Value>& info) { \
    jsb::runStaticEntry(info, body, #body, SE_SOURCE_PATH, line);      \
  }
// Rows stand outside the unnamed namespace because the header declares these functions for other
// sources. A new body needs a row here and a place in JSB_OPENGL_MANUAL_ENTRIES; the number is the
// one reported when the entry fails.
JSB_OPENGL_ENTRY(JSB_glGenTextures, 43)
JSB_OPENGL_ENTRY(JSB_glGenBuffers, 55)
JSB_OPENGL_ENTRY(JSB_glGenRenderbuffers, 67)
JSB_OPENGL_ENTRY(JSB_glGenFramebuffers, 79)
JSB_OPENGL_ENTRY(JSB_glDeleteTextures, 96)
JSB_OPENGL_ENTRY(JSB_glDeleteBuffers, 113)
JSB_OPENGL_ENTRY(JSB_glDeleteRenderbuffers, 130)
JSB_OPENGL_ENTRY(JSB_glDeleteFramebuffers, 147)
JSB_OPENGL_ENTRY(JSB_glShaderSource, 166)
JSB_OPENGL_ENTRY(JSB_glGetShaderiv, 185)
JSB_OPENGL_ENTRY(JSB_glGetProgramiv, 204)
JSB_OPENGL_ENTRY(JSB_glGetProgramInfoLog, 226)
JSB_OPENGL_ENTRY(JSB_glGetShaderInfoLog, 249)
JSB_OPENGL_ENTRY(JSB_glGetShaderSource, 272)
JSB_OPENGL_ENTRY(JSB_glGetActiveAttrib, 309)
JSB_OPENGL_ENTRY(JSB_glGetActiveUniform, 347)
JSB_OPENGL_ENTRY(JSB_glGetAttachedShaders, 380)
JSB_OPENGL_ENTRY(JSB_glGetSupportedExtensions, 417)
JSB_OPENGL_ENTRY(JSB_glGetTexParameterfv, 439)
JSB_OPENGL_ENTRY(JSB_glGetUniformfv, 563)
#undef JSB_OPENGL_ENTRY

bool js_opengl_register_all(se::Object* /*global*/) {
  // The two halves are independent: a missing `ge` object skips the node class and still lets the
  // `gl` functions be defined.
  if (se::Object* ge = geNamespaceObject()) js_gale_GLNode_register(ge);
  if (se::Object* gl = glNamespaceObject()) js_opengl_define_functions(gl);
  // Clears an exception left pending by either step, so it is not carried into the script that
  // runs next.
  se::ScriptEngine::getInstance()->flushPendingException();
  return true;
}
