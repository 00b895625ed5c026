/*
 * Compiles and links a vertex and fragment shader pair and manages the program's uniforms. The
 * order is init, then link(), then updateUniforms(); the create functions and reload() run all
 * three. Linking fills the attribute and uniform tables that every lookup reads. All uniform
 * setters end in setUniform(), which sends a value only when its bytes differ from those last
 * sent. GL names are tied to the context generation they were made in, and after a context change
 * the program counts as unlinked until it is reloaded from its kept sources.
 */
#include "engine/renderer/GLProgram.h"

#include <GL/glew.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/renderer/GLStateCache.h"

namespace gale {

const char* const GLProgram::SHADER_NAME_TEXTURE_COLOR = "gale.texture_color";
const char* const GLProgram::SHADER_NAME_TEXTURE_COLOR_ALPHA_TEST = "gale.texture_color_alpha_test";
const char* const GLProgram::SHADER_NAME_COLOR = "gale.color";
const char* const GLProgram::SHADER_NAME_LABEL = "gale.label";

// initWithByteArrays() binds these names to fixed attribute indexes, so a shader that uses them
// needs no lookup before drawing.
const char* const GLProgram::ATTRIBUTE_NAME_POSITION = "a_position";
const char* const GLProgram::ATTRIBUTE_NAME_COLOR = "a_color";
const char* const GLProgram::ATTRIBUTE_NAME_TEX_COORD = "a_texCoord";

// These must match the declarations in kPrelude below; updateUniforms() looks them up after a
// link.
const char* const GLProgram::UNIFORM_NAME_P_MATRIX = "GE_PMatrix";
const char* const GLProgram::UNIFORM_NAME_MV_MATRIX = "GE_MVMatrix";
const char* const GLProgram::UNIFORM_NAME_MVP_MATRIX = "GE_MVPMatrix";
const char* const GLProgram::UNIFORM_NAME_SAMPLER0 = "GE_Texture0";
const char* const GLProgram::UNIFORM_NAME_SAMPLER1 = "GE_Texture1";
const char* const GLProgram::UNIFORM_NAME_SAMPLER2 = "GE_Texture2";
const char* const GLProgram::UNIFORM_NAME_SAMPLER3 = "GE_Texture3";
const char* const GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE = "GE_alpha_value";

namespace {

// Declares what every engine shader may use; `#line 0` makes the source's first line line 1
// in the default GLSL, whose #line names the number of the line before the next one.
const char kPrelude[] =
    "#define lowp\n"
    "#define mediump\n"
    "#define highp\n"
    "uniform mat4 GE_PMatrix;\n"
    "uniform mat4 GE_MVMatrix;\n"
    "uniform mat4 GE_MVPMatrix;\n"
    "uniform sampler2D GE_Texture0;\n"
    "uniform sampler2D GE_Texture1;\n"
    "uniform sampler2D GE_Texture2;\n"
    "uniform sampler2D GE_Texture3;\n"
    "uniform float GE_alpha_value;\n";

// The source's "#version" directive: only whitespace and comments may come before it.
struct VersionLine {
  bool present = false;
  int version = 0;
  size_t end = 0;     // just after the directive's newline
  int lineCount = 0;  // lines up to and including the directive
};

// Skips blanks and comments, then reads the directive if it comes next. For "// a\n#version
// 330\nvoid" it gives version 330, end 18 and lineCount 2. Otherwise `present` stays false.
VersionLine findVersionLine(const std::string& source) {
  VersionLine found;
  size_t i = 0;
  const size_t n = source.size();
  while (i < n) {
    if (std::isspace(static_cast<unsigned char>(source[i]))) {
      ++i;
    } else if (source.compare(i, 2, "//") == 0) {
      i = source.find('\n', i);
      // A comment that runs to the end of the source leaves no room for a directive.
      if (i == std::string::npos) return found;
    } else if (source.compare(i, 2, "/*") == 0) {
      i = source.find("*/", i + 2);
      if (i == std::string::npos) return found;
      i += 2;
    } else {
      break;
    }
  }
  if (i >= n || source[i] != '#') return found;
  size_t j = i + 1;
  while (j < n && (source[j] == ' ' || source[j] == '\t')) ++j;
  if (source.compare(j, 7, "version") != 0) return found;
  found.present = true;
  // atoi skips the blanks and stops at the first character that is not a digit, so "330 core"
  // gives 330.
  found.version = std::atoi(source.c_str() + j + 7);
  const size_t newline = source.find('\n', j);
  found.end = newline == std::string::npos ? n : newline + 1;
  found.lineCount = static_cast<int>(std::count(source.begin(), source.begin() + found.end, '\n'));
  // A directive on a last line without a newline is still a line.
  if (newline == std::string::npos) ++found.lineCount;
  return found;
}

// The text GL compiles for `source` in this engine's dialect.
std::string composeSource(const std::string& source, const std::string& defines) {
  // The closing newline keeps the "#line" that follows on a line of its own, as the preprocessor
  // requires.
  std::string defineLines = defines;
  if (!defineLines.empty() && defineLines.back() != '\n') defineLines += '\n';
  const VersionLine version = findVersionLine(source);
  // Only sources without a directive receive the prelude; one with its own "#version" has to
  // declare the uniforms it uses.
  if (!version.present) return kPrelude + defineLines + "#line 0\n" + source;
  // Nothing is inserted, so the line numbers are right already.
  if (defineLines.empty()) return source;
  // The lines after the directive keep their numbers. Before GLSL 3.30 "#line N" makes the next
  // line N + 1; from 3.30 on it makes it N.
  const int nextLine = version.lineCount + 1;
  return source.substr(0, version.end) + defineLines + "#line " +
         std::to_string(version.version >= 330 ? nextLine : nextLine - 1) + "\n" +
         source.substr(version.end);
}

// The info log of a shader or program, read with GL's query pair for that kind of object.
template <class GetParameter, class GetLog>
std::string readInfoLog(GLuint object, GetParameter getParameter, GetLog getLog) {
  GLint length = 0;
  getParameter(object, GL_INFO_LOG_LENGTH, &length);
  // GL's length includes the terminating zero, so 1 means an empty log.
  if (length <= 1) return "";
  std::vector<char> text(static_cast<size_t>(length));
  getLog(object, length, nullptr, text.data());
  return text.data();
}

// GL reports array uniforms as "name[0]"; they are found under "name" as well.
std::string baseName(const char* name) {
  std::string text = name;
  const size_t bracket = text.find('[');
  if (bracket != std::string::npos) text.resize(bracket);
  return text;
}

// Why GL is not given `source`, or null when it may be compiled.
const char* unusableSource(const char* source) {
  // Walks the source as UTF-8, collecting each code point to reject malformed ones. The bytes E2
  // 82 AC give 2, then 0x82, then 0x20AC, which is accepted.
  if (*source == '\0') return "the shader source is empty";
  const auto* p = reinterpret_cast<const unsigned char*>(source);
  while (*p != 0) {
    int follow = 0;
    unsigned int code = *p;
    if (code < 0x80) {
      ++p;
      continue;
    }
    // C0 and C1 could only start overlong two-byte forms, so the range begins at C2 and the check
    // after the loop needs no two-byte case.
    if (code >= 0xC2 && code <= 0xDF) {
      follow = 1;
      code &= 0x1F;
    } else if (code >= 0xE0 && code <= 0xEF) {
      follow = 2;
      code &= 0x0F;
    } else if (code >= 0xF0 && code <= 0xF4) {
      follow = 3;
      code &= 0x07;
    } else {
      return "the shader source is not UTF-8";
    }
    ++p;
    for (int i = 0; i < follow; ++i, ++p) {
      // The terminating zero fails this test too, so a sequence cut short at the end is rejected
      // without reading past the string.
      if ((*p & 0xC0) != 0x80) return "the shader source is not UTF-8";
      code = (code << 6) | (*p & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((follow == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (follow == 3 && (code < 0x10000 || code > 0x10FFFF))) {
      return "the shader source is not UTF-8";
    }
  }
  return nullptr;
}

// A program compiled by `init`, linked and with its uniforms set up; autoreleased, or null.
template <class Init>
GLProgram* createLinked(Init init) {
  // `init` returns whether the shaders compiled; link() is skipped when it did not. On either
  // failure the release gives up the reference from `new`. On success autorelease() hands it over,
  // so a caller that wants to keep the program must retain it.
  auto* program = new GLProgram();
  if (!init(program) || !program->link()) {
    program->release();
    return nullptr;
  }
  // Needs the uniform table that link() has just filled.
  program->updateUniforms();
  program->autorelease();
  return program;
}

}  // namespace

GLProgram* GLProgram::createWithByteArrays(const char* vShaderSource, const char* fShaderSource,
                                           const std::string& compileTimeDefines) {
  return createLinked([&](GLProgram* program) {
    return program->initWithByteArrays(vShaderSource, fShaderSource, compileTimeDefines);
  });
}

GLProgram* GLProgram::createWithFilenames(const std::string& vShaderFile,
                                          const std::string& fShaderFile,
                                          const std::string& compileTimeDefines) {
  return createLinked([&](GLProgram* program) {
    return program->initWithFilenames(vShaderFile, fShaderFile, compileTimeDefines);
  });
}

GLProgram::~GLProgram() { deleteGLObjects(); }

// Returns the object to its unlinked state. The sources, the defines and the bound attribute names
// are kept, because reload() builds the program again from them.
void GLProgram::deleteGLObjects() {
  GLStateCache& cache = GLStateCache::getInstance();
  // Names of a context that is gone may belong to other objects now: leave them alone.
  if (cache.isCurrent(_generation)) {
    if (_vertShader != 0) glDeleteShader(_vertShader);
    if (_fragShader != 0) glDeleteShader(_fragShader);
    if (_program != 0) {
      glDeleteProgram(_program);
      // GL may give the same number to a later program, which the cache must not take for the one
      // it remembers.
      cache.forgetProgram(_program);
    }
  }
  _vertShader = _fragShader = _program = 0;
  _linked = false;
  _uniforms.clear();
  _attributes.clear();
  _uniformNamesByLocation.clear();
  _reportedLocations.clear();
  _uniformValues.clear();
  _ownValues.clear();
  // setUniform() ignores negative locations, so built-in values set without a linked program have
  // no effect.
  for (int& location : _builtinUniforms) location = -1;
}

// Compiles `source` with the current _defines, which must therefore be set first. On success
// *shader holds the new name and infoLog any warnings; on failure *shader is 0 again and the log
// keeps GL's message.
bool GLProgram::compileShader(unsigned int* shader, unsigned int type, const std::string& source,
                              std::string* infoLog) {
  const std::string text = composeSource(source, _defines);
  const GLchar* sources[] = {text.c_str()};
  *shader = glCreateShader(type);
  glShaderSource(*shader, 1, sources, nullptr);
  glCompileShader(*shader);
  GLint status = GL_FALSE;
  glGetShaderiv(*shader, GL_COMPILE_STATUS, &status);
  *infoLog = readInfoLog(*shader, glGetShaderiv, glGetShaderInfoLog);
  if (status == GL_TRUE) return true;
  log("GLProgram: the %s shader does not compile:\n%s",
      type == GL_VERTEX_SHADER ? "vertex" : "fragment", infoLog->c_str());
  glDeleteShader(*shader);
  *shader = 0;
  return false;
}

bool GLProgram::initWithByteArrays(const char* vShaderSource, const char* fShaderSource,
                                   const std::string& compileTimeDefines) {
  // The previous program goes first, so a failure from here on leaves the object without one.
  deleteGLObjects();
  _vertexShaderLog.clear();
  _fragmentShaderLog.clear();
  _programLog.clear();
  _reportedUnusable = false;
  _textureSetKind = TextureSetKind::None;
  if (vShaderSource == nullptr || fShaderSource == nullptr) {
    log("GLProgram::initWithByteArrays: a shader source is missing");
    return false;
  }
  // Stored before the checks for a context, so that a call made without one can be followed by
  // reload() once it exists.
  _vertexSource = vShaderSource;
  _fragmentSource = fShaderSource;
  _defines = compileTimeDefines;
  // Both sources are checked before returning, so each shader's log tells its own problem, while
  // the log line gives just the first.
  const char* vertexProblem = unusableSource(vShaderSource);
  const char* fragmentProblem = unusableSource(fShaderSource);
  if (vertexProblem != nullptr || fragmentProblem != nullptr) {
    if (vertexProblem != nullptr) _vertexShaderLog = vertexProblem;
    if (fragmentProblem != nullptr) _fragmentShaderLog = fragmentProblem;
    log("GLProgram::initWithByteArrays: %s",
        vertexProblem != nullptr ? vertexProblem : fragmentProblem);
    return false;
  }
  GLStateCache& cache = GLStateCache::getInstance();
  if (!cache.hasContext()) {
    log("GLProgram::initWithByteArrays: there is no GL context");
    return false;
  }
  // Recorded together with the names created below; isCurrent() later tells whether they still
  // belong to the live context.
  _generation = cache.generation();
  _program = glCreateProgram();
  // The `&&` stops at a vertex shader that fails, so the fragment shader is then not compiled and
  // its log stays empty.
  const bool compiled =
      compileShader(&_vertShader, GL_VERTEX_SHADER, _vertexSource, &_vertexShaderLog) &&
      compileShader(&_fragShader, GL_FRAGMENT_SHADER, _fragmentSource, &_fragmentShaderLog);
  if (!compiled) {
    // Also frees the program object and a vertex shader that did compile.
    deleteGLObjects();
    return false;
  }
  glAttachShader(_program, _vertShader);
  glAttachShader(_program, _fragShader);
  // Attribute bindings take effect at the next link, so they are made before link() runs.
  glBindAttribLocation(_program, VERTEX_ATTRIB_POSITION, ATTRIBUTE_NAME_POSITION);
  glBindAttribLocation(_program, VERTEX_ATTRIB_COLOR, ATTRIBUTE_NAME_COLOR);
  glBindAttribLocation(_program, VERTEX_ATTRIB_TEX_COORD, ATTRIBUTE_NAME_TEX_COORD);
  return true;
}

bool GLProgram::initWithFilenames(const std::string& vShaderFile, const std::string& fShaderFile,
                                  const std::string& compileTimeDefines) {
  FileUtils* files = FileUtils::getInstance();
  for (const std::string* name : {&vShaderFile, &fShaderFile}) {
    // Both files are checked before anything is changed: when one is missing, an existing program
    // stays usable.
    if (!files->isFileExist(*name)) {
      log("GLProgram::initWithFilenames: no shader file \"%s\"", name->c_str());
      return false;
    }
  }
  const std::string vertex = files->getStringFromFile(vShaderFile);
  const std::string fragment = files->getStringFromFile(fShaderFile);
  return initWithByteArrays(vertex.c_str(), fragment.c_str(), compileTimeDefines);
}

// Takes effect at the next link. The name is also remembered, because link() applies it again,
// including to the new program object that reload() creates.
void GLProgram::bindAttribLocation(const std::string& name, unsigned int index) {
  _boundAttributes[name] = index;
  if (_program != 0 && GLStateCache::getInstance().isCurrent(_generation)) {
    glBindAttribLocation(_program, index, name.c_str());
  }
}

bool GLProgram::link() {
  _linked = false;
  _reportedUnusable = false;
  if (_program == 0 || !GLStateCache::getInstance().isCurrent(_generation)) {
    log("GLProgram::link: the program has no compiled shaders");
    return false;
  }
  // These come after the built-in bindings made at init, so a caller's index for the same
  // attribute name wins.
  for (const auto& [name, index] : _boundAttributes) {
    glBindAttribLocation(_program, index, name.c_str());
  }
  glLinkProgram(_program);
  GLint status = GL_FALSE;
  glGetProgramiv(_program, GL_LINK_STATUS, &status);
  // Read whatever the outcome, so warnings of a successful link are kept as well.
  _programLog = readInfoLog(_program, glGetProgramiv, glGetProgramInfoLog);
  // The shaders stay with the program; they are no longer needed as objects of their own.
  for (GLuint* shader : {&_vertShader, &_fragShader}) {
    // A zero name means the object is already gone, as after an earlier link.
    if (*shader == 0) continue;
    glDetachShader(_program, *shader);
    glDeleteShader(*shader);
    *shader = 0;
  }
  if (status != GL_TRUE) {
    log("GLProgram: the program does not link:\n%s", _programLog.c_str());
    return false;
  }
  _linked = true;
  // Linking sets all uniforms back to their initial values, so bytes remembered from before would
  // wrongly suppress new ones.
  _uniformValues.clear();
  _ownValues.clear();
  parseAttributesAndUniforms();
  return true;
}

// Turns false by itself when the context is replaced, although _linked is still set.
bool GLProgram::isLinked() const {
  return _linked && GLStateCache::getInstance().isCurrent(_generation);
}

// Asks GL for the active attributes and uniforms and rebuilds the lookup tables. Variables that
// the compiler removed as unused are not reported, so looking them up gives null or -1.
void GLProgram::parseAttributesAndUniforms() {
  _attributes.clear();
  _uniforms.clear();
  _uniformNamesByLocation.clear();
  GLint count = 0, maxLength = 0;
  glGetProgramiv(_program, GL_ACTIVE_ATTRIBUTES, &count);
  glGetProgramiv(_program, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &maxLength);
  // Room for the longest name and at least two characters, so the buffer is valid even when GL
  // reports a length of 0.
  std::vector<char> name(static_cast<size_t>(maxLength > 0 ? maxLength : 1) + 1);
  for (GLint i = 0; i < count; ++i) {
    VertexAttrib attribute;
    GLenum type = 0;
    glGetActiveAttrib(_program, static_cast<GLuint>(i), static_cast<GLsizei>(name.size()), nullptr,
                      &attribute.size, &type, name.data());
    const GLint location = glGetAttribLocation(_program, name.data());
    // Built-in inputs (gl_VertexID) have no location.
    if (location < 0) continue;
    attribute.index = static_cast<unsigned int>(location);
    attribute.type = type;
    attribute.name = name.data();
    _attributes[attribute.name] = attribute;
  }
  glGetProgramiv(_program, GL_ACTIVE_UNIFORMS, &count);
  glGetProgramiv(_program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength);
  name.assign(static_cast<size_t>(maxLength > 0 ? maxLength : 1) + 1, '\0');
  for (GLint i = 0; i < count; ++i) {
    Uniform uniform;
    GLenum type = 0;
    glGetActiveUniform(_program, static_cast<GLuint>(i), static_cast<GLsizei>(name.size()), nullptr,
                       &uniform.size, &type, name.data());
    uniform.type = type;
    // For `uniform vec4 c[3]` GL reports "c[0]" with size 3. It is stored as "c", and the
    // locations of c[0], c[1] and c[2] all map back to "c".
    uniform.name = baseName(name.data());
    uniform.location = glGetUniformLocation(_program, name.data());
    // Every element of an array uniform has a location of its own.
    for (int element = 0; element < uniform.size && uniform.location >= 0; ++element) {
      const std::string elementName = uniform.name + "[" + std::to_string(element) + "]";
      const GLint location =
          element == 0 ? uniform.location : glGetUniformLocation(_program, elementName.c_str());
      if (location >= 0) _uniformNamesByLocation[location] = uniform.name;
    }
    _uniforms[uniform.name] = uniform;
  }
}

void GLProgram::updateUniforms() {
  // Indexed by BuiltinUniform, so the order here must follow that enum.
  static const char* const kNames[UNIFORM_MAX] = {
      UNIFORM_NAME_P_MATRIX, UNIFORM_NAME_MV_MATRIX,        UNIFORM_NAME_MVP_MATRIX,
      UNIFORM_NAME_SAMPLER0, UNIFORM_NAME_SAMPLER1,         UNIFORM_NAME_SAMPLER2,
      UNIFORM_NAME_SAMPLER3, UNIFORM_NAME_ALPHA_TEST_VALUE,
  };
  for (int i = 0; i < UNIFORM_MAX; ++i) _builtinUniforms[i] = getUniformLocation(kNames[i]);
  // Points each sampler at the texture unit of its own number, GE_Texture2 at unit 2. Relies on
  // the four sampler constants being consecutive; samplers the shader does not use have location
  // -1 and are ignored.
  for (int unit = 0; unit < 4; ++unit) {
    setUniformLocationWith1i(_builtinUniforms[UNIFORM_SAMPLER0 + unit], unit);
  }
}

void GLProgram::use() {
  if (!isLinked()) {
    // Logged once rather than on every draw; a new init or link allows the message again.
    if (!_reportedUnusable) {
      _reportedUnusable = true;
      log("GLProgram::use: the program is not linked in the current GL context; nothing is drawn "
          "with it");
    }
    return;
  }
  GLStateCache::getInstance().useProgram(_program);
  // Values sent while _stateValuesDepth was above 0 are temporary. The first use() outside such a
  // stretch puts the program's own values back.
  if (!_ownValues.empty() && _stateValuesDepth == 0) restoreOwnValues();
}

void GLProgram::restoreOwnValues() {
  // The map is emptied first because setUniform() erases from _ownValues, which must not happen to
  // the map being walked.
  std::unordered_map<int, OwnValue> own;
  own.swap(_ownValues);
  for (auto& [location, value] : own) {
    // Elements the program never set are GL's zeros.
    if (value.bytes.size() < value.stateBytes) value.bytes.resize(value.stateBytes, '\0');
    // Goes through the normal path, so a value that already equals the one last sent costs no GL
    // call.
    setUniform(location, value.bytes.data(), value.bytes.size(), value.send);
  }
}

// Unlike deleteGLObjects(), also forgets the sources, defines and attribute bindings, after which
// reload() fails until a new init.
void GLProgram::reset() {
  deleteGLObjects();
  _textureSetKind = TextureSetKind::None;
  _vertexSource.clear();
  _fragmentSource.clear();
  _defines.clear();
  _boundAttributes.clear();
  _vertexShaderLog.clear();
  _fragmentShaderLog.clear();
  _programLog.clear();
}

// Builds the program again from its kept sources, as is needed after a context change. Locations
// may differ afterwards, and uniform values other than the sampler units have to be set again.
bool GLProgram::reload() {
  if (_vertexSource.empty() || _fragmentSource.empty()) {
    log("GLProgram::reload: the program has no sources");
    return false;
  }
  // Copies, because initWithByteArrays() assigns to the members while it reads its arguments.
  const std::string vertex = _vertexSource;
  const std::string fragment = _fragmentSource;
  // The same sources: a default program stays one.
  const TextureSetKind kind = _textureSetKind;
  if (!initWithByteArrays(vertex.c_str(), fragment.c_str(), _defines) || !link()) return false;
  updateUniforms();
  _textureSetKind = kind;
  return true;
}

int GLProgram::getAttribLocation(const std::string& name) const {
  const VertexAttrib* attribute = getVertexAttrib(name);
  return attribute == nullptr ? -1 : static_cast<int>(attribute->index);
}

// The pointer leads into the attribute table and is valid until the program is linked, reset or
// initialised again.
const VertexAttrib* GLProgram::getVertexAttrib(const std::string& name) const {
  auto found = _attributes.find(name);
  return found == _attributes.end() ? nullptr : &found->second;
}

// Accepts the location of any array element: the location gives the base name, and the name gives
// the uniform.
const Uniform* GLProgram::getUniformAt(int location) const {
  auto found = _uniformNamesByLocation.find(location);
  return found == _uniformNamesByLocation.end() ? nullptr : getUniform(found->second);
}

int GLProgram::getUniformLocation(const std::string& name) const {
  const Uniform* uniform = getUniform(name);
  return uniform == nullptr ? -1 : uniform->location;
}

int GLProgram::getUniformLocationForName(const char* name) const {
  return name == nullptr ? -1 : getUniformLocation(name);
}

const Uniform* GLProgram::getUniform(const std::string& name) const {
  auto found = _uniforms.find(name);
  return found == _uniforms.end() ? nullptr : &found->second;
}

// The range check keeps a value outside the enum from reading past the array.
int GLProgram::getBuiltinUniformLocation(BuiltinUniform uniform) const {
  return uniform >= 0 && uniform < UNIFORM_MAX ? _builtinUniforms[uniform] : -1;
}

void GLProgram::setUniformsForBuiltins() {
  setUniformsForBuiltins(
      Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW));
}

// Sends the projection, the model-view matrix and their product. Those the shader does not use
// have location -1 and are ignored.
void GLProgram::setUniformsForBuiltins(const Mat4& modelView) {
  const Mat4 projection =
      Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
  setUniformLocationWithMatrix4fv(_builtinUniforms[UNIFORM_P_MATRIX], projection.m, 1);
  setUniformLocationWithMatrix4fv(_builtinUniforms[UNIFORM_MV_MATRIX], modelView.m, 1);
  // Tested here to save the multiplication when the shader does not use the product; an identity
  // model-view makes the product the projection itself.
  if (_builtinUniforms[UNIFORM_MVP_MATRIX] >= 0) {
    const Mat4 mvp = modelView.isIdentity() ? projection : projection * modelView;
    setUniformLocationWithMatrix4fv(_builtinUniforms[UNIFORM_MVP_MATRIX], mvp.m, 1);
  }
}

// The single path for uniform values: `data` holds `bytes` bytes and `send` makes the matching GL
// call. Negative locations, null or empty data and an unlinked program are ignored silently.
void GLProgram::setUniform(int location, const void* data, size_t bytes, UniformSender send) {
  if (location < 0 || data == nullptr || bytes == 0 || !isLinked()) return;
  if (_uniformNamesByLocation.count(location) == 0) {
    // insert() reports true only for a new element, so each wrong location is logged once.
    if (_reportedLocations.insert(location).second) {
      log("GLProgram: %d is not a uniform location of the program; the value is ignored", location);
    }
    return;
  }
  // A location not set before gets an empty string here. Its size differs from `bytes`, which is
  // never 0 at this point, so the first value is always sent.
  std::string& cached = _uniformValues[location];
  if (_stateValuesDepth > 0) {
    // Must run before `cached` is overwritten, as it saves the value to restore. try_emplace keeps
    // an existing entry, so a second temporary value does not replace the program's own.
    _ownValues.try_emplace(location, OwnValue{cached, bytes, send});
  } else {
    _ownValues.erase(location);  // the program's own value from now on
  }
  // Compares raw bytes, size included: one float after an array of two is sent even if the first
  // float is equal.
  if (cached.size() == bytes && std::memcmp(cached.data(), data, bytes) == 0) return;
  cached.assign(static_cast<const char*>(data), bytes);
  // glUniform calls act on the program in use, so this one is bound first. It stays bound
  // afterwards; a skipped value leaves the binding alone.
  GLStateCache::getInstance().useProgram(_program);
  send(location, data, bytes);
}

namespace {

// Recovers the element count from the byte size: 24 bytes with N = 2 are three vectors. Only the
// branch for N is compiled.
template <int N>
void sendInts(int location, const void* data, size_t bytes) {
  const auto count = static_cast<GLsizei>(bytes / (N * sizeof(GLint)));
  const auto* values = static_cast<const GLint*>(data);
  if constexpr (N == 1) glUniform1iv(location, count, values);
  if constexpr (N == 2) glUniform2iv(location, count, values);
  if constexpr (N == 3) glUniform3iv(location, count, values);
  if constexpr (N == 4) glUniform4iv(location, count, values);
}

template <int N>
void sendFloats(int location, const void* data, size_t bytes) {
  const auto count = static_cast<GLsizei>(bytes / (N * sizeof(GLfloat)));
  const auto* values = static_cast<const GLfloat*>(data);
  if constexpr (N == 1) glUniform1fv(location, count, values);
  if constexpr (N == 2) glUniform2fv(location, count, values);
  if constexpr (N == 3) glUniform3fv(location, count, values);
  if constexpr (N == 4) glUniform4fv(location, count, values);
  // GL_FALSE means no transposing: the 16 floats of each matrix are passed on in column-major
  // order.
  if constexpr (N == 16) glUniformMatrix4fv(location, count, GL_FALSE, values);
}

}  // namespace

// Also the way to set samplers, which GL accepts only as integers.
void GLProgram::setUniformLocationWith1i(int location, int i1) {
  setUniform(location, &i1, sizeof i1, sendInts<1>);
}

void GLProgram::setUniformLocationWith2i(int location, int i1, int i2) {
  const int values[] = {i1, i2};
  setUniform(location, values, sizeof values, sendInts<2>);
}

void GLProgram::setUniformLocationWith3i(int location, int i1, int i2, int i3) {
  const int values[] = {i1, i2, i3};
  setUniform(location, values, sizeof values, sendInts<3>);
}

void GLProgram::setUniformLocationWith4i(int location, int i1, int i2, int i3, int i4) {
  const int values[] = {i1, i2, i3, i4};
  setUniform(location, values, sizeof values, sendInts<4>);
}

// The float setters with separate arguments wrap them as an array of one element, so they share
// the cache entry of the array forms.
void GLProgram::setUniformLocationWith1f(int location, float f1) {
  setUniformLocationWith1fv(location, &f1, 1);
}

void GLProgram::setUniformLocationWith2f(int location, float f1, float f2) {
  const float values[] = {f1, f2};
  setUniformLocationWith2fv(location, values, 1);
}

void GLProgram::setUniformLocationWith3f(int location, float f1, float f2, float f3) {
  const float values[] = {f1, f2, f3};
  setUniformLocationWith3fv(location, values, 1);
}

void GLProgram::setUniformLocationWith4f(int location, float f1, float f2, float f3, float f4) {
  const float values[] = {f1, f2, f3, f4};
  setUniformLocationWith4fv(location, values, 1);
}

// In the array setters `count` is the number of elements, not of floats, and a count of 0 does
// nothing.
void GLProgram::setUniformLocationWith1fv(int location, const float* values, unsigned int count) {
  setUniform(location, values, sizeof(float) * count, sendFloats<1>);
}

void GLProgram::setUniformLocationWith1iv(int location, const int* values, unsigned int count) {
  setUniform(location, values, sizeof(int) * count, sendInts<1>);
}

void GLProgram::setUniformLocationWith2fv(int location, const float* values, unsigned int count) {
  // Three vec2 values make 3 * 2 * 4 = 24 bytes, which `values` must really hold.
  setUniform(location, values, sizeof(float) * 2 * count, sendFloats<2>);
}

void GLProgram::setUniformLocationWith3fv(int location, const float* values, unsigned int count) {
  setUniform(location, values, sizeof(float) * 3 * count, sendFloats<3>);
}

void GLProgram::setUniformLocationWith4fv(int location, const float* values, unsigned int count) {
  setUniform(location, values, sizeof(float) * 4 * count, sendFloats<4>);
}

// Each matrix takes 16 consecutive floats, 64 bytes.
void GLProgram::setUniformLocationWithMatrix4fv(int location, const float* matrices,
                                                unsigned int count) {
  setUniform(location, matrices, sizeof(float) * 16 * count, sendFloats<16>);
}

}  // namespace gale
