#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/base/Ref.h"
#include "engine/base/RefPtr.h"
#include "engine/base/Types.h"
#include "engine/math/Mat4.h"
#include "engine/math/Vec2.h"
#include "engine/math/Vec3.h"
#include "engine/math/Vec4.h"

namespace gale {

class GLProgram;
class Texture2D;

// A program with values for its uniforms: what a drawable draws with. Values are set by uniform
// location or name and are sent to GL when the state is applied, which a render command does
// when it runs. A value must suit the uniform's GLSL type (a float for a float, a Vec3 for a
// vec3, an int for an int, bool or sampler); a name the program has no active uniform for, a
// location of no uniform of the program, or a value of another type is logged and sets nothing.
// A texture value binds its texture on a unit of its own (from 1 up; unit 0 is the command's
// texture).
//
// Values computed when the state is applied: uniform callbacks (given the program and the
// uniform) and parameter auto-bindings, which take their value from the bound node (see
// applyAutoBinding). Vertex-attribute callbacks run when the attributes are applied.
// Two states with the same program and equal plain values draw alike, so their commands batch;
// a state with computed values batches only with itself. The values are the state's own: others
// drawing with the program after it see the program's own values (see GLProgram::use).
class GLProgramState : public Ref, private NodeWatcher {
 public:
  using UniformCallback = std::function<void(GLProgram*, Uniform*)>;
  using VertexAttribCallback = std::function<void(VertexAttrib*)>;

  // Names of the built-in auto-bindings, each valid for uniforms of the types given.
  static const char* const AUTO_BINDING_NODE_TO_WORLD_MATRIX;  // mat4
  static const char* const AUTO_BINDING_NODE_COLOR;            // vec3 (rgb) or vec4 (+ opacity)
  static const char* const AUTO_BINDING_NODE_OPACITY;          // float
  static const char* const AUTO_BINDING_NODE_CONTENT_SIZE;     // vec2, in points

  // A new state of its own (autoreleased); null for a null program.
  static GLProgramState* create(GLProgram* program);
  // The one state shared by every user of `program` that sets no values of its own.
  static GLProgramState* getOrCreateWithGLProgram(GLProgram* program);
  // The shared state of the program cache's program under `key`; null (logged) when the cache has
  // none.
  static GLProgramState* getOrCreateWithGLProgramName(const std::string& key);
  // The shared state of the program built from these shader files (through the search paths)
  // with these defines, kept in the shared program cache under the three joined; null (logged)
  // when the program cannot be built.
  static GLProgramState* getOrCreateWithShaders(const std::string& vertexShaderFile,
                                                const std::string& fragmentShaderFile,
                                                const std::string& compileTimeDefines);

  GLProgramState();
  ~GLProgramState() override;
  bool init(GLProgram* program);
  // A new state (autoreleased) with the same program, values, callbacks, auto-bindings and node.
  GLProgramState* clone() const;

  GLProgram* getGLProgram() const { return _program.get(); }
  // Another program drops the values, callbacks and auto-bindings (they belong to the old one).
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
  // `count` values of a vec2 / vec3 array uniform from `values`; the count must be 1 up to the
  // uniform's array size.
  void setUniformVec2v(const std::string& name, ssize_t count, const Vec2* values);
  void setUniformVec2v(int location, ssize_t count, const Vec2* values);
  void setUniformVec3v(const std::string& name, ssize_t count, const Vec3* values);
  void setUniformVec3v(int location, ssize_t count, const Vec3* values);
  // The texture (retained) on the sampler's own unit; null removes the value.
  void setUniformTexture(const std::string& name, Texture2D* texture);
  // A GL texture name on the sampler's own unit.
  void setUniformTexture(const std::string& name, unsigned int textureName);
  // A function run each time the uniforms are applied, which sets the uniform itself; an empty
  // function removes the uniform's value.
  void setUniformCallback(const std::string& name, const UniformCallback& callback);
  void setUniformCallback(int location, const UniformCallback& callback);
  // A function run each time the attributes are applied, for the program's active attribute
  // `name`; an empty function removes it.
  void setVertexAttribCallback(const std::string& name, const VertexAttribCallback& callback);

  // Uniform values the state holds (plain, callbacks and auto-bindings).
  ssize_t getUniformCount() const { return static_cast<ssize_t>(_values.size()); }
  // Vertex attributes with a callback, and the mask of their locations (bit n: location n).
  ssize_t getVertexAttribCount() const { return static_cast<ssize_t>(_attributes.size()); }
  uint32_t getVertexAttribsFlags() const;

  // The node whose properties the auto-bindings read (not retained; forgotten when the node is
  // destroyed). Binding a node applies the auto-bindings set so far.
  void setNodeBinding(Node* node);
  Node* getNodeBinding() const { return _nodeBinding; }
  // Records that `uniformName` takes its value from the built-in auto-binding `autoBinding`
  // (AUTO_BINDING_...), applied now when a node is bound, else when one is.
  void setParameterAutoBinding(const std::string& uniformName, const std::string& autoBinding);
  // Makes `uniformName` take its value from `autoBinding` whenever the state is applied. An
  // unknown binding or one that does not suit the uniform's type is logged and sets nothing.
  void applyAutoBinding(const std::string& uniformName, const std::string& autoBinding);

  // Whether some uniform values are computed when applied (callbacks, auto-bindings): such a
  // state may run code that changes any GL state.
  bool hasComputedValues() const;
  bool hasSameUniformValues(const GLProgramState& other) const;

  // The program with the built-in matrices for `modelView`, the attributes (their mask enabled)
  // and the uniforms.
  void apply(const Mat4& modelView);
  // Makes the program current with the built-in matrices for `modelView`.
  void applyGLProgram(const Mat4& modelView);
  // Enables the attributes' mask when `applyAttribFlags`, then runs the attribute callbacks.
  void applyAttributes(bool applyAttribFlags = true);
  // Sends the values and runs the uniform callbacks. A callback that applies this state again
  // gets the plain values only.
  void applyUniforms();

 private:
  enum class Kind { INT, FLOAT, VEC2, VEC3, VEC4, MAT4, TEXTURE, CALLBACK, AUTO };
  struct UniformValue {
    int location = -1;
    Kind kind = Kind::INT;
    int count = 1;              // array elements of a vector kind
    std::vector<float> floats;  // FLOAT .. MAT4; AUTO: the last value read from the node
    int intValue = 0;
    RefPtr<Texture2D> texture;
    unsigned int textureName = 0;
    int unit = 0;
    std::shared_ptr<UniformCallback> callback;
    std::string autoBinding;

    bool sameAs(const UniformValue& other) const;
  };
  struct AttribValue {
    std::string name;
    std::shared_ptr<VertexAttribCallback> callback;
  };

  void onWatchedNodeDestroyed(Node* node) override;
  // The program's active uniform for a name or a location, or null (logged).
  const Uniform* uniformNamed(const std::string& name, const char* caller) const;
  const Uniform* uniformAt(int location, const char* caller) const;
  // Whether a value of `kind` (`count` elements) suits `uniform`; logged when not.
  bool accepts(const Uniform& uniform, Kind kind, ssize_t count, const char* caller) const;
  UniformValue* valueAt(int location, Kind kind);
  void removeValueAt(int location);
  void setFloats(int location, Kind kind, const float* values, ssize_t count, size_t perElement,
                 const char* caller);
  void setTextureValue(int location, Texture2D* texture, unsigned int textureName);
  void sendAutoBinding(UniformValue& value, const Uniform& uniform);
  void clearValues();

  RefPtr<GLProgram> _program;
  std::vector<UniformValue> _values;
  std::vector<AttribValue> _attributes;
  std::vector<std::pair<std::string, std::string>> _autoBindings;  // uniform, binding
  Node* _nodeBinding = nullptr;
  // The program the shared-state cache has this state under (null: not in it); the state leaves
  // the cache when it dies.
  friend class GLProgramStateCache;
  GLProgram* _sharedFor = nullptr;
  bool _runningCallbacks = false;
};

}  // namespace gale
