#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/math/Mat4.h"
#include "engine/math/Vec2.h"
#include "engine/math/Vec3.h"
#include "engine/math/Vec4.h"

namespace gale {

class GLProgram;
class Texture2D;

// A program with values for its uniforms: what a drawable draws with. Values are set by uniform
// location or name (a name the program has no active uniform for is logged and ignored) and are
// sent to GL when the state is applied, which a render command does when it runs. A texture
// value binds its texture on a unit of its own (from 1 up; unit 0 is the command's texture).
// Two states with the same program and equal values draw alike, so their commands batch.
class GLProgramState : public Ref {
 public:
  // A new state of its own (autoreleased); null for a null program.
  static GLProgramState* create(GLProgram* program);
  // The one state shared by every user of `program` that sets no values of its own.
  static GLProgramState* getOrCreateWithGLProgram(GLProgram* program);
  // The shared state of the program cache's program under `key`; null (logged) when the cache has
  // none.
  static GLProgramState* getOrCreateWithGLProgramName(const std::string& key);

  GLProgramState() = default;
  ~GLProgramState() override;
  bool init(GLProgram* program);
  // A new state (autoreleased) with the same program and values.
  GLProgramState* clone() const;

  GLProgram* getGLProgram() const { return _program; }
  // Another program drops the values (their locations belong to the old one).
  void setGLProgram(GLProgram* program);

  void setUniformInt(const std::string& name, int value);
  void setUniformInt(int location, int value);
  void setUniformFloat(const std::string& name, float value);
  void setUniformFloat(int location, float value);
  void setUniformVec2(const std::string& name, const Vec2& value);
  void setUniformVec2(int location, const Vec2& value);
  void setUniformVec3(const std::string& name, const Vec3& value);
  void setUniformVec3(int location, const Vec3& value);
  void setUniformVec4(const std::string& name, const Vec4& value);
  void setUniformVec4(int location, const Vec4& value);
  void setUniformMat4(const std::string& name, const Mat4& value);
  void setUniformMat4(int location, const Mat4& value);
  // The texture (retained) on the sampler's own unit; null removes the value.
  void setUniformTexture(const std::string& name, Texture2D* texture);
  // A GL texture name on the sampler's own unit.
  void setUniformTexture(const std::string& name, unsigned int textureName);

  ssize_t getUniformCount() const { return static_cast<ssize_t>(_values.size()); }
  bool hasSameUniformValues(const GLProgramState& other) const;

  // Makes the program current with the built-in matrices for `modelView`, then the values.
  void apply(const Mat4& modelView);
  void applyGLProgram(const Mat4& modelView);
  void applyUniforms();

 private:
  enum class Kind { INT, FLOAT, VEC2, VEC3, VEC4, MAT4, TEXTURE };
  struct UniformValue {
    int location = -1;
    Kind kind = Kind::INT;
    float floats[16] = {};
    int intValue = 0;
    Texture2D* texture = nullptr;  // retained
    unsigned int textureName = 0;
    int unit = 0;

    bool sameAs(const UniformValue& other) const;
  };

  // The location of the program's active uniform `name`, or -1 (logged).
  int locationOf(const std::string& name, const char* caller) const;
  bool isProgramLocation(int location, const char* caller) const;
  UniformValue* valueAt(int location, Kind kind);
  void setFloats(int location, Kind kind, const float* values, int count, const char* caller);
  void setTextureValue(int location, Texture2D* texture, unsigned int textureName);
  void clearValues();

  GLProgram* _program = nullptr;
  std::vector<UniformValue> _values;
};

}  // namespace gale
