#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/math/Mat4.h"

namespace gale {

// A linked GL shader program with what the engine needs to drive it: the standard vertex
// attributes at fixed locations, the active uniforms, the built-in uniforms filled from the
// director's matrix stacks, and a cache of uniform values so an unchanged value is not sent again.
//
// Shader dialect: a source without its own "#version" line is compiled as the context's default
// GLSL after a prelude that defines lowp, mediump and highp as nothing and declares the built-in
// uniforms (GE_PMatrix, GE_MVMatrix, GE_MVPMatrix, the samplers GE_Texture0 to GE_Texture3 and
// GE_alpha_value); line numbers in the logs count from the source's first line. A source with
// its own "#version" is compiled as given. Compile-time defines go after the prelude (after the
// "#version" line when there is one).
//
// A program belongs to the GL context it was built in; after a new context, reload() builds it
// again from the same sources (the default programs are reloaded when a GL view is installed).
class GLProgram : public Ref {
 public:
  // Keys of the engine's default programs in the program cache.
  static const char* const SHADER_NAME_TEXTURE_COLOR;  // textured, tinted by vertex colour
  static const char* const
      SHADER_NAME_TEXTURE_COLOR_ALPHA_TEST;    // also discards alpha <= GE_alpha_value
  static const char* const SHADER_NAME_COLOR;  // vertex colour only
  static const char* const SHADER_NAME_LABEL;  // alpha texture tinted by vertex colour

  // Standard vertex attributes and their fixed locations.
  enum : unsigned int {
    VERTEX_ATTRIB_POSITION = 0,
    VERTEX_ATTRIB_COLOR = 1,
    VERTEX_ATTRIB_TEX_COORD = 2,
    VERTEX_ATTRIB_MAX = 3,
  };
  static const char* const ATTRIBUTE_NAME_POSITION;   // "a_position"
  static const char* const ATTRIBUTE_NAME_COLOR;      // "a_color"
  static const char* const ATTRIBUTE_NAME_TEX_COORD;  // "a_texCoord"

  // Built-in uniforms.
  enum BuiltinUniform {
    UNIFORM_P_MATRIX,
    UNIFORM_MV_MATRIX,
    UNIFORM_MVP_MATRIX,
    UNIFORM_SAMPLER0,
    UNIFORM_SAMPLER1,
    UNIFORM_SAMPLER2,
    UNIFORM_SAMPLER3,
    UNIFORM_ALPHA_TEST_VALUE,
    UNIFORM_MAX,
  };
  static const char* const UNIFORM_NAME_P_MATRIX;    // "GE_PMatrix"
  static const char* const UNIFORM_NAME_MV_MATRIX;   // "GE_MVMatrix"
  static const char* const UNIFORM_NAME_MVP_MATRIX;  // "GE_MVPMatrix"
  static const char* const UNIFORM_NAME_SAMPLER0;    // "GE_Texture0" (and 1 to 3)
  static const char* const UNIFORM_NAME_SAMPLER1;
  static const char* const UNIFORM_NAME_SAMPLER2;
  static const char* const UNIFORM_NAME_SAMPLER3;
  static const char* const UNIFORM_NAME_ALPHA_TEST_VALUE;  // "GE_alpha_value"

  // Compiles, links and sets up the uniforms in one step; null (with the logs written) when that
  // fails.
  static GLProgram* createWithByteArrays(const char* vShaderSource, const char* fShaderSource,
                                         const std::string& compileTimeDefines = "");
  static GLProgram* createWithFilenames(const std::string& vShaderFile,
                                        const std::string& fShaderFile,
                                        const std::string& compileTimeDefines = "");

  GLProgram() = default;
  ~GLProgram() override;

  // Compiles both shaders and attaches them, with the standard attributes bound to their
  // locations; link() comes next. False (and the compile log written) when a shader does not
  // compile, there is no GL context, or a source is null, empty or not UTF-8 (the shader's log
  // then says so).
  bool initWithByteArrays(const char* vShaderSource, const char* fShaderSource,
                          const std::string& compileTimeDefines = "");
  // The same with the sources read through the file utilities' search paths.
  bool initWithFilenames(const std::string& vShaderFile, const std::string& fShaderFile,
                         const std::string& compileTimeDefines = "");
  // Before link(): gives an attribute a location of its own choice.
  void bindAttribLocation(const std::string& name, unsigned int index);
  // Links the attached shaders; true only when the program linked. Reads the active attributes
  // and uniforms; the program log keeps GL's message either way.
  bool link();
  bool isLinked() const;
  // Finds the built-in uniforms and gives the samplers GE_Texture0..3 the units 0..3.
  void updateUniforms();
  // Makes the program current with its own uniform values: values a program state sent are
  // taken back first (the state sends them again when it applies). A program that is not linked
  // is not used (logged once).
  void use();
  // Deletes the GL program and forgets everything about it (sources, logs, uniforms).
  void reset();
  // Builds the program again from the same sources in the current GL context.
  bool reload();

  unsigned int getProgram() const { return _program; }
  int getAttribLocation(const std::string& name) const;
  int getUniformLocation(const std::string& name) const;
  int getUniformLocationForName(const char* name) const;
  // The active uniform of that name, or null.
  const Uniform* getUniform(const std::string& name) const;
  const std::unordered_map<std::string, Uniform>& getUniforms() const { return _uniforms; }
  // The active uniform at `location` (a location inside an array uniform gives the array), or
  // null.
  const Uniform* getUniformAt(int location) const;
  // The active vertex attribute of that name, or null.
  const VertexAttrib* getVertexAttrib(const std::string& name) const;
  const std::unordered_map<std::string, VertexAttrib>& getVertexAttribs() const {
    return _attributes;
  }
  // Location of a built-in uniform, -1 when the program does not use it.
  int getBuiltinUniformLocation(BuiltinUniform uniform) const;

  const std::string& getVertexShaderLog() const { return _vertexShaderLog; }
  const std::string& getFragmentShaderLog() const { return _fragmentShaderLog; }
  const std::string& getProgramLog() const { return _programLog; }

  // Built-in matrices: GE_PMatrix from the director's projection stack, GE_MVMatrix from its
  // model-view stack (or the given matrix), GE_MVPMatrix their product.
  void setUniformsForBuiltins();
  void setUniformsForBuiltins(const Mat4& modelView);

  // Uniform values by location. The program is made current when a value is sent; a value equal
  // to the one last sent to that location is skipped. Location -1 (a uniform the program does
  // not use) is ignored; a location no active uniform of the program has is ignored and logged
  // once.
  void setUniformLocationWith1i(int location, int i1);
  void setUniformLocationWith2i(int location, int i1, int i2);
  void setUniformLocationWith3i(int location, int i1, int i2, int i3);
  void setUniformLocationWith4i(int location, int i1, int i2, int i3, int i4);
  void setUniformLocationWith1f(int location, float f1);
  void setUniformLocationWith2f(int location, float f1, float f2);
  void setUniformLocationWith3f(int location, float f1, float f2, float f3);
  void setUniformLocationWith4f(int location, float f1, float f2, float f3, float f4);
  void setUniformLocationWith1fv(int location, const float* values, unsigned int count);
  void setUniformLocationWith2fv(int location, const float* values, unsigned int count);
  void setUniformLocationWith3fv(int location, const float* values, unsigned int count);
  void setUniformLocationWith4fv(int location, const float* values, unsigned int count);
  void setUniformLocationWithMatrix4fv(int location, const float* matrices, unsigned int count);
  void setUniformLocationWith1iv(int location, const int* values, unsigned int count);

  // Which default textured program this one was built as by the program cache (None for every
  // other program, and from the moment its sources are replaced): the renderer draws the quads
  // of such a program across several textures in one call with its texture-set form.
  enum class TextureSetKind : uint8_t { None, TextureColor, Label };
  TextureSetKind getTextureSetKind() const { return _textureSetKind; }
  void setTextureSetKind(TextureSetKind kind) { _textureSetKind = kind; }

  // Between these two calls the values sent are a program state's own, not the program's: the
  // first change of a location keeps the program's own value there for use() to send back.
  // Calls nest.
  void beginStateValues() { ++_stateValuesDepth; }
  void endStateValues() { --_stateValuesDepth; }

 private:
  // Sends `bytes` of values to `location` (one glUniform* form per sender).
  using UniformSender = void (*)(int location, const void* data, size_t bytes);
  struct OwnValue {
    std::string bytes;  // the program's own value (empty: never set, GL's zeros)
    size_t stateBytes;  // how much the state sent, so as much is sent back
    UniformSender send;
  };
  // Sends the value when the location is a uniform of a usable program and the value differs
  // from the one last sent there (recorded; the program is made current first).
  void setUniform(int location, const void* data, size_t bytes, UniformSender send);
  void restoreOwnValues();
  bool compileShader(unsigned int* shader, unsigned int type, const std::string& source,
                     std::string* infoLog);
  void parseAttributesAndUniforms();
  void deleteGLObjects();

  unsigned int _program = 0;
  unsigned int _vertShader = 0;
  unsigned int _fragShader = 0;
  unsigned _generation = 0;
  bool _linked = false;
  bool _reportedUnusable = false;
  TextureSetKind _textureSetKind = TextureSetKind::None;

  std::string _vertexSource;
  std::string _fragmentSource;
  std::string _defines;
  std::unordered_map<std::string, unsigned int> _boundAttributes;

  std::string _vertexShaderLog;
  std::string _fragmentShaderLog;
  std::string _programLog;

  std::unordered_map<std::string, Uniform> _uniforms;
  std::unordered_map<std::string, VertexAttrib> _attributes;
  std::unordered_map<int, std::string> _uniformNamesByLocation;
  std::unordered_set<int> _reportedLocations;
  int _builtinUniforms[UNIFORM_MAX] = {-1, -1, -1, -1, -1, -1, -1, -1};
  std::unordered_map<int, std::string> _uniformValues;
  std::unordered_map<int, OwnValue> _ownValues;  // locations a state's values hold
  int _stateValuesDepth = 0;
};

}  // namespace gale
