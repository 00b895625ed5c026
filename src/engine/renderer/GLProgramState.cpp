/*
 * Holds what a drawer wants a GLProgram to receive, uniform values and vertex attribute callbacks,
 * and sends it when the state is applied. Setters look the uniform up in the program, check type
 * and count, and record one entry per location in _values; a refused value leaves the earlier
 * entry as it was. Applying goes in a fixed order: program in use and its built-ins, then
 * attributes, then recorded uniforms, with callbacks last. Since entries are tied to locations of
 * one program, switching programs drops them. A bound node feeds the auto-bindings, is watched
 * rather than retained, and is forgotten when it is destroyed.
 */
#include "engine/renderer/GLProgramState.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "engine/base/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/GLProgramStateCache.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/Texture2D.h"

namespace gale {

// These are compared by content, so a caller may pass an equal string of its own. A new binding
// also needs a branch in isAutoBinding, autoBindingSuits and sendAutoBinding.
const char* const GLProgramState::AUTO_BINDING_NODE_TO_WORLD_MATRIX = "NODE_TO_WORLD_MATRIX";
const char* const GLProgramState::AUTO_BINDING_NODE_COLOR = "NODE_COLOR";
const char* const GLProgramState::AUTO_BINDING_NODE_OPACITY = "NODE_OPACITY";
const char* const GLProgramState::AUTO_BINDING_NODE_CONTENT_SIZE = "NODE_CONTENT_SIZE";

namespace {

// Marks a state's callbacks as running for the guard's life (also when a callback throws).
class RunningCallbacks {
 public:
  // The flag lies inside the state, so the state has to outlive the guard. Both users declare a
  // RefPtr to the state first; locals are destroyed in reverse order, so the flag is cleared
  // before that reference goes.
  explicit RunningCallbacks(bool* flag) : _flag(flag) { *_flag = true; }
  ~RunningCallbacks() { *_flag = false; }
  // A copy would clear the flag at its own end while callbacks still run under the first guard.
  RunningCallbacks(const RunningCallbacks&) = delete;
  RunningCallbacks& operator=(const RunningCallbacks&) = delete;

 private:
  bool* _flag;
};

// Marks what a program receives for the guard's life as a state's own values (GLProgram::use
// sends the program's own back before anyone else draws with it).
class StateValues {
 public:
  // The program is held by plain pointer, so whoever makes the guard keeps a reference for longer
  // than the guard lives.
  explicit StateValues(GLProgram* program) : _program(program) { _program->beginStateValues(); }
  ~StateValues() { _program->endStateValues(); }
  StateValues(const StateValues&) = delete;
  StateValues& operator=(const StateValues&) = delete;

 private:
  GLProgram* _program;
};

// Serves the log messages only. Types without a case come out as their GL number in hex, so a
// sampler3D reads "type 0x8b5f".
std::string glslTypeName(unsigned int type) {
  switch (type) {
    case GL_FLOAT:
      return "float";
    case GL_FLOAT_VEC2:
      return "vec2";
    case GL_FLOAT_VEC3:
      return "vec3";
    case GL_FLOAT_VEC4:
      return "vec4";
    case GL_INT:
      return "int";
    case GL_INT_VEC2:
      return "ivec2";
    case GL_INT_VEC3:
      return "ivec3";
    case GL_INT_VEC4:
      return "ivec4";
    case GL_BOOL:
      return "bool";
    case GL_FLOAT_MAT2:
      return "mat2";
    case GL_FLOAT_MAT3:
      return "mat3";
    case GL_FLOAT_MAT4:
      return "mat4";
    case GL_SAMPLER_2D:
      return "sampler2D";
    case GL_SAMPLER_CUBE:
      return "samplerCube";
    default: {
      char text[32];
      // The longest text is 7 characters, 8 hex digits and the terminator, 16 bytes in all, which
      // fits the buffer.
      std::snprintf(text, sizeof text, "type 0x%x", type);
      return text;
    }
  }
}

// The uniform types an auto-binding can fill.
bool autoBindingSuits(const std::string& binding, unsigned int type) {
  if (binding == GLProgramState::AUTO_BINDING_NODE_TO_WORLD_MATRIX) return type == GL_FLOAT_MAT4;
  // A vec3 is enough for the colour because sendAutoBinding drops the opacity for it.
  if (binding == GLProgramState::AUTO_BINDING_NODE_COLOR) {
    return type == GL_FLOAT_VEC3 || type == GL_FLOAT_VEC4;
  }
  if (binding == GLProgramState::AUTO_BINDING_NODE_OPACITY) return type == GL_FLOAT;
  if (binding == GLProgramState::AUTO_BINDING_NODE_CONTENT_SIZE) return type == GL_FLOAT_VEC2;
  return false;
}

// Asked before autoBindingSuits, so that an unknown name and a known name on the wrong type get
// different log messages.
bool isAutoBinding(const std::string& binding) {
  return binding == GLProgramState::AUTO_BINDING_NODE_TO_WORLD_MATRIX ||
         binding == GLProgramState::AUTO_BINDING_NODE_COLOR ||
         binding == GLProgramState::AUTO_BINDING_NODE_OPACITY ||
         binding == GLProgramState::AUTO_BINDING_NODE_CONTENT_SIZE;
}

}  // namespace

// Equal means that applying either entry sends the same thing to the same location.
bool GLProgramState::UniformValue::sameAs(const UniformValue& other) const {
  if (location != other.location || kind != other.kind) return false;
  switch (kind) {
    case Kind::INT:
      return intValue == other.intValue;
    case Kind::TEXTURE:
      // The unit counts too: the same texture on unit 1 and on unit 2 gives the sampler uniform
      // different numbers.
      return texture.get() == other.texture.get() && textureName == other.textureName &&
             unit == other.unit;
    case Kind::CALLBACK:
    case Kind::AUTO:
      // Computed when applied, possibly from what the state is bound to.
      return false;
    default:
      // The floats are compared exactly, without tolerance, so a NaN makes an entry differ even
      // from itself.
      return count == other.count && floats == other.floats;
  }
}

GLProgramState* GLProgramState::create(GLProgram* program) {
  if (program == nullptr) {
    log("GLProgramState::create: the program is null");
    return nullptr;
  }
  auto* state = new GLProgramState();
  state->init(program);
  // The caller gets an autoreleased state and has to retain it to keep it.
  state->autorelease();
  return state;
}

GLProgramState* GLProgramState::getOrCreateWithGLProgram(GLProgram* program) {
  if (program == nullptr) {
    log("GLProgramState::getOrCreateWithGLProgram: the program is null");
    return nullptr;
  }
  // Unlike create, this leaves it to the state cache which state is handed out.
  return GLProgramStateCache::getInstance()->getGLProgramState(program);
}

GLProgramState* GLProgramState::getOrCreateWithGLProgramName(const std::string& key) {
  // Asking the cache may build a default program right here. One that failed to build still comes
  // back non-null, so a state is made for it, but applyUniforms sends nothing while it is
  // unlinked.
  GLProgram* program = GLProgramCache::getInstance()->getGLProgram(key);
  if (program == nullptr) {
    log("GLProgramState::getOrCreateWithGLProgramName: no program \"%s\"", key.c_str());
    return nullptr;
  }
  return getOrCreateWithGLProgram(program);
}

GLProgramState* GLProgramState::getOrCreateWithShaders(const std::string& vertexShaderFile,
                                                       const std::string& fragmentShaderFile,
                                                       const std::string& compileTimeDefines) {
  GLProgramCache* cache = GLProgramCache::getInstance();
  // The defines are part of the key, so one pair of files can give several programs: "a.vert",
  // "a.frag" and "X" make "a.vert+a.frag+X". The text is taken as it is; the same defines in
  // another order make another key.
  const std::string key = vertexShaderFile + "+" + fragmentShaderFile + "+" + compileTimeDefines;
  GLProgram* program = cache->getGLProgram(key);
  if (program == nullptr) {
    program =
        GLProgram::createWithFilenames(vertexShaderFile, fragmentShaderFile, compileTimeDefines);
    if (program == nullptr) {
      log("GLProgramState::getOrCreateWithShaders: no program from \"%s\" and \"%s\"",
          vertexShaderFile.c_str(), fragmentShaderFile.c_str());
      return nullptr;
    }
    // Stored under the same key, so the next call with these three strings finds the program and
    // compiles nothing.
    cache->addGLProgram(program, key);
  }
  return getOrCreateWithGLProgram(program);
}

GLProgramState::GLProgramState() = default;

GLProgramState::~GLProgramState() {
  // The state cache and the node know this state by address without keeping it alive, so both are
  // told before the address becomes invalid.
  if (_sharedFor != nullptr) GLProgramStateCache::forgetDead(this);
  if (_nodeBinding != nullptr) _nodeBinding->removeWatcher(this);
}

// With null the state stays without a program: setters then log and record nothing, and applying
// does nothing.
bool GLProgramState::init(GLProgram* program) {
  setGLProgram(program);
  return program != nullptr;
}

// The copy holds its own entries but shares the callback objects and textures with this state.
// _sharedFor is not carried over, so the copy does not report to the state cache when it dies.
GLProgramState* GLProgramState::clone() const {
  auto* copy = new GLProgramState();
  copy->_program = _program;
  copy->_values = _values;
  copy->_attributes = _attributes;
  copy->_autoBindings = _autoBindings;
  // Goes through the setter because the copy must register as a watcher itself. It comes after the
  // program and the auto-bindings, which the setter uses to apply the bindings.
  copy->setNodeBinding(_nodeBinding);
  copy->autorelease();
  return copy;
}

void GLProgramState::setGLProgram(GLProgram* program) {
  // Setting the same program again keeps all values.
  if (program == _program.get()) return;
  // Locations and attribute names mean something only in the program they were looked up in;
  // location 3 may be a different uniform in the next one. The node binding stays, but the
  // auto-bindings have to be set again.
  clearValues();
  _program = RefPtr<GLProgram>(program);
}

void GLProgramState::clearValues() {
  _values.clear();
  _attributes.clear();
  _autoBindings.clear();
}

// True when what is sent can change from one apply to the next without a setter being called.
// These are the two kinds that sameAs never reports as equal, and the two lists have to stay in
// step.
bool GLProgramState::hasComputedValues() const {
  return std::any_of(_values.begin(), _values.end(), [](const UniformValue& value) {
    return value.kind == Kind::CALLBACK || value.kind == Kind::AUTO;
  });
}

// --- Finding and checking uniforms -------------------------------------------------------

const Uniform* GLProgramState::uniformNamed(const std::string& name, const char* caller) const {
  // A state without a program takes the same path as an unknown name: a log line and null. The
  // caller's name is passed along only for that line.
  const Uniform* uniform = _program ? _program->getUniform(name) : nullptr;
  if (uniform == nullptr) {
    log("GLProgramState::%s: the program has no active uniform \"%s\"", caller, name.c_str());
  }
  return uniform;
}

const Uniform* GLProgramState::uniformAt(int location, const char* caller) const {
  // GL answers -1 for a uniform it does not know, so negative locations are turned away before the
  // lookup.
  const Uniform* uniform = _program && location >= 0 ? _program->getUniformAt(location) : nullptr;
  if (uniform == nullptr) {
    log("GLProgramState::%s: %d is not a uniform location of the program", caller, location);
  }
  return uniform;
}

// Every setter that records a plain value asks this before touching _values. The type is checked
// first, then the count.
bool GLProgramState::accepts(const Uniform& uniform, Kind kind, ssize_t count,
                             const char* caller) const {
  const unsigned int type = uniform.type;
  bool suits = false;
  const char* given = "";
  switch (kind) {
    case Kind::INT:
      // A sampler also takes an int, which is the number of the texture unit it reads from. A bool
      // is sent as an int as well.
      suits = type == GL_INT || type == GL_BOOL || type == GL_SAMPLER_2D || type == GL_SAMPLER_CUBE;
      given = "an int";
      break;
    case Kind::FLOAT:
      suits = type == GL_FLOAT;
      given = "a float";
      break;
    case Kind::VEC2:
      suits = type == GL_FLOAT_VEC2;
      given = "a vec2";
      break;
    case Kind::VEC3:
      suits = type == GL_FLOAT_VEC3;
      given = "a vec3";
      break;
    case Kind::VEC4:
      suits = type == GL_FLOAT_VEC4;
      given = "a vec4";
      break;
    case Kind::MAT4:
      suits = type == GL_FLOAT_MAT4;
      given = "a mat4";
      break;
    case Kind::TEXTURE:
      suits = type == GL_SAMPLER_2D || type == GL_SAMPLER_CUBE;
      given = "a texture";
      break;
    case Kind::CALLBACK:
    case Kind::AUTO:
      // A callback does its own sending, so it may serve any type, including those with no kind
      // here such as mat3. Auto-bindings have their own check in autoBindingSuits.
      return true;
  }
  if (!suits) {
    log("GLProgramState::%s: the uniform \"%s\" is a %s, not %s; nothing is set", caller,
        uniform.name.c_str(), glslTypeName(type).c_str(), given);
    return false;
  }
  // The size is the uniform's array length, 1 for a plain uniform. For a vec2[4], counts 1 to 4
  // pass, while 0 and 5 are refused.
  if (count < 1 || count > uniform.size) {
    log("GLProgramState::%s: %zd values for the uniform \"%s\" of %d; nothing is set", caller,
        count, uniform.name.c_str(), uniform.size);
    return false;
  }
  return true;
}

// Gives the one entry for the location, blank except for location and kind, for the caller to
// fill. The pointer holds only until _values next changes, so callers fill the entry at once.
GLProgramState::UniformValue* GLProgramState::valueAt(int location, Kind kind) {
  for (UniformValue& value : _values) {
    if (value.location != location) continue;
    // Starting from a blank entry drops the texture, callback or floats of an earlier kind.
    value = UniformValue();
    value.location = location;
    value.kind = kind;
    return &value;
  }
  // New entries go to the end and replaced ones keep their place, so the order is that of first
  // setting. hasSameUniformValues compares by this order.
  _values.emplace_back();
  _values.back().location = location;
  _values.back().kind = kind;
  return &_values.back();
}

void GLProgramState::removeValueAt(int location) {
  _values.erase(
      std::remove_if(_values.begin(), _values.end(),
                     [&](const UniformValue& value) { return value.location == location; }),
      _values.end());
}

// Common end of the float, vector and matrix setters. The values are copied, so the caller's array
// is needed only during the call.
void GLProgramState::setFloats(int location, Kind kind, const float* values, ssize_t count,
                               size_t perElement, const char* caller) {
  const Uniform* uniform = uniformAt(location, caller);
  if (uniform == nullptr || !accepts(*uniform, kind, count, caller)) return;
  if (values == nullptr) {
    log("GLProgramState::%s: no values given for the uniform \"%s\"", caller,
        uniform->name.c_str());
    return;
  }
  // Reached only after all checks, because valueAt wipes what was recorded before.
  UniformValue* value = valueAt(location, kind);
  value->count = static_cast<int>(count);
  // perElement is the number of floats in one element: three vec2 values give 2 * 3 = 6 floats.
  value->floats.assign(values, values + perElement * static_cast<size_t>(count));
}

// --- Setters -------------------------------------------------------------------------------

void GLProgramState::setUniformInt(const std::string& name, int value) {
  // The setters by name find the location and leave the checks to the overload by location. An
  // unknown name is logged by the lookup and ends there.
  if (const Uniform* uniform = uniformNamed(name, "setUniformInt")) {
    setUniformInt(uniform->location, value);
  }
}

void GLProgramState::setUniformInt(int location, int value) {
  const Uniform* uniform = uniformAt(location, "setUniformInt");
  if (uniform == nullptr || !accepts(*uniform, Kind::INT, 1, "setUniformInt")) return;
  valueAt(location, Kind::INT)->intValue = value;
}

void GLProgramState::setUniformFloat(const std::string& name, float value) {
  if (const Uniform* uniform = uniformNamed(name, "setUniformFloat")) {
    setUniformFloat(uniform->location, value);
  }
}

void GLProgramState::setUniformFloat(int location, float value) {
  setFloats(location, Kind::FLOAT, &value, 1, 1, "setUniformFloat");
}

void GLProgramState::setUniformVec2(const std::string& name, const Vec2& value) {
  if (const Uniform* uniform = uniformNamed(name, "setUniformVec2")) {
    setUniformVec2(uniform->location, value);
  }
}

void GLProgramState::setUniformVec2(int location, const Vec2& value) {
  // A single value is an array of one, so it shares the flattening and the checks of the array
  // setter.
  setUniformVec2v(location, 1, &value);
}

void GLProgramState::setUniformVec3(const std::string& name, const Vec3& value) {
  if (const Uniform* uniform = uniformNamed(name, "setUniformVec3")) {
    setUniformVec3(uniform->location, value);
  }
}

void GLProgramState::setUniformVec3(int location, const Vec3& value) {
  setUniformVec3v(location, 1, &value);
}

void GLProgramState::setUniformVec4(const std::string& name, const Vec4& value) {
  if (const Uniform* uniform = uniformNamed(name, "setUniformVec4")) {
    setUniformVec4(uniform->location, value);
  }
}

void GLProgramState::setUniformVec4(int location, const Vec4& value) {
  // Written out member by member, so the order sent does not depend on how Vec4 lays out its
  // members.
  const float values[] = {value.x, value.y, value.z, value.w};
  setFloats(location, Kind::VEC4, values, 1, 4, "setUniformVec4");
}

void GLProgramState::setUniformMat4(const std::string& name, const Mat4& value) {
  if (const Uniform* uniform = uniformNamed(name, "setUniformMat4")) {
    setUniformMat4(uniform->location, value);
  }
}

void GLProgramState::setUniformMat4(int location, const Mat4& value) {
  setFloats(location, Kind::MAT4, value.m, 1, 16, "setUniformMat4");
}

void GLProgramState::setUniformVec2v(const std::string& name, ssize_t count, const Vec2* values) {
  if (const Uniform* uniform = uniformNamed(name, "setUniformVec2v")) {
    setUniformVec2v(uniform->location, count, values);
  }
}

void GLProgramState::setUniformVec2v(int location, ssize_t count, const Vec2* values) {
  std::vector<float> floats;
  // Flattens before the count is checked against the uniform, so the caller's array must really
  // hold count elements. {1,2},{3,4} becomes 1,2,3,4.
  if (values != nullptr && count > 0) {
    for (ssize_t i = 0; i < count; ++i) floats.insert(floats.end(), {values[i].x, values[i].y});
  }
  // A null array is passed on as null so that setFloats can log it. With a count of 0 or less the
  // vector is empty, but the count check refuses that before the pointer matters. A count of 1 is
  // logged under the name of the single setter.
  setFloats(location, Kind::VEC2, values != nullptr ? floats.data() : nullptr, count, 2,
            count == 1 ? "setUniformVec2" : "setUniformVec2v");
}

void GLProgramState::setUniformVec3v(const std::string& name, ssize_t count, const Vec3* values) {
  if (const Uniform* uniform = uniformNamed(name, "setUniformVec3v")) {
    setUniformVec3v(uniform->location, count, values);
  }
}

void GLProgramState::setUniformVec3v(int location, ssize_t count, const Vec3* values) {
  std::vector<float> floats;
  if (values != nullptr && count > 0) {
    for (ssize_t i = 0; i < count; ++i) {
      floats.insert(floats.end(), {values[i].x, values[i].y, values[i].z});
    }
  }
  // Same rules as for the vec2 arrays, with three floats to an element.
  setFloats(location, Kind::VEC3, values != nullptr ? floats.data() : nullptr, count, 3,
            count == 1 ? "setUniformVec3" : "setUniformVec3v");
}

void GLProgramState::setUniformTexture(const std::string& name, Texture2D* texture) {
  const Uniform* uniform = uniformNamed(name, "setUniformTexture");
  if (uniform == nullptr || !accepts(*uniform, Kind::TEXTURE, 1, "setUniformTexture")) return;
  // Null takes the recorded texture away, which also frees its unit for another sampler. The
  // uniform still has to exist and be a sampler, or the call is only logged.
  if (texture == nullptr) {
    removeValueAt(uniform->location);
    return;
  }
  setTextureValue(uniform->location, texture, 0);
}

void GLProgramState::setUniformTexture(const std::string& name, unsigned int textureName) {
  const Uniform* uniform = uniformNamed(name, "setUniformTexture");
  if (uniform == nullptr || !accepts(*uniform, Kind::TEXTURE, 1, "setUniformTexture")) return;
  // A raw name is stored as a number and holds no reference, so its owner has to keep the GL
  // texture alive. Unlike a null Texture2D, the name 0 is recorded and gets bound.
  setTextureValue(uniform->location, nullptr, textureName);
}

void GLProgramState::setTextureValue(int location, Texture2D* texture, unsigned int textureName) {
  // A uniform that already has a texture keeps its unit, so swapping textures does not change the
  // sampler's number. Here 0 means none found, which works because the units handed out start at
  // 1.
  int unit = 0;
  for (const UniformValue& value : _values) {
    if (value.kind == Kind::TEXTURE && value.location == location) unit = value.unit;
  }
  if (unit == 0) {
    // The lowest unit from 1 that no other texture value uses.
    unit = 1;
    // With units 1 and 3 taken this stops at 2, so a unit freed by a removal is used again.
    while (std::any_of(_values.begin(), _values.end(), [&](const UniformValue& value) {
      return value.kind == Kind::TEXTURE && value.unit == unit;
    })) {
      ++unit;
    }
  }
  // Units run up to kMaxTextureUnits - 1. Giving up here, before valueAt, leaves the recorded
  // entries untouched.
  if (unit >= GLStateCache::kMaxTextureUnits) {
    log("GLProgramState::setUniformTexture: no texture unit left");
    return;
  }
  UniformValue* value = valueAt(location, Kind::TEXTURE);
  value->texture = RefPtr<Texture2D>(texture);
  value->textureName = textureName;
  value->unit = unit;
}

void GLProgramState::setUniformCallback(const std::string& name, const UniformCallback& callback) {
  if (const Uniform* uniform = uniformNamed(name, "setUniformCallback")) {
    setUniformCallback(uniform->location, callback);
  }
}

void GLProgramState::setUniformCallback(int location, const UniformCallback& callback) {
  if (uniformAt(location, "setUniformCallback") == nullptr) return;
  // An empty function removes whatever is recorded at the location, even a plain value.
  if (!callback) {
    removeValueAt(location);
    return;
  }
  // Held by shared pointer so that applyUniforms can keep the function alive while it runs, even
  // if it replaces or removes itself.
  valueAt(location, Kind::CALLBACK)->callback = std::make_shared<UniformCallback>(callback);
}

void GLProgramState::setVertexAttribCallback(const std::string& name,
                                             const VertexAttribCallback& callback) {
  // Attributes are kept by name and looked up again at each apply, unlike uniforms, which are kept
  // by location.
  if (!_program || _program->getVertexAttrib(name) == nullptr) {
    log("GLProgramState::setVertexAttribCallback: the program has no active attribute \"%s\"",
        name.c_str());
    return;
  }
  auto found = std::find_if(_attributes.begin(), _attributes.end(),
                            [&](const AttribValue& value) { return value.name == name; });
  if (!callback) {
    if (found != _attributes.end()) _attributes.erase(found);
    return;
  }
  auto shared = std::make_shared<VertexAttribCallback>(callback);
  if (found != _attributes.end()) {
    // A new function object takes the old one's place instead of being assigned into it, so a call
    // in progress keeps the one it started with.
    found->callback = std::move(shared);
  } else {
    _attributes.push_back({name, std::move(shared)});
  }
}

uint32_t GLProgramState::getVertexAttribsFlags() const {
  uint32_t flags = 0;
  for (const AttribValue& value : _attributes) {
    const VertexAttrib* attribute = _program ? _program->getVertexAttrib(value.name) : nullptr;
    // One bit per attribute index: callbacks on indices 0 and 3 give 1 + 8 = 9. An index of 32 or
    // more has no bit, and shifting that far would be undefined.
    if (attribute != nullptr && attribute->index < 32) flags |= 1u << attribute->index;
  }
  return flags;
}

// --- Node binding and auto-bindings --------------------------------------------------------

void GLProgramState::setNodeBinding(Node* node) {
  // Binding the same node again must not register this state twice, but it still goes on to apply
  // the auto-bindings again.
  if (node != _nodeBinding) {
    if (_nodeBinding != nullptr) _nodeBinding->removeWatcher(this);
    _nodeBinding = node;
    if (_nodeBinding != nullptr) _nodeBinding->addWatcher(this);
  }
  // Unbinding leaves the automatic entries in _values, so they go on sending the floats last read
  // from the old node.
  if (_nodeBinding == nullptr) return;
  const auto bindings = _autoBindings;
  // Each binding takes over the entry at its uniform's location, including a value set there by
  // hand in the meantime.
  for (const auto& [uniform, binding] : bindings) applyAutoBinding(uniform, binding);
}

void GLProgramState::onWatchedNodeDestroyed(Node* node) {
  // There is no removeWatcher here, since the node itself is reporting its end. Clearing the
  // pointer keeps sendAutoBinding and the destructor from using it.
  if (node == _nodeBinding) _nodeBinding = nullptr;
}

void GLProgramState::setParameterAutoBinding(const std::string& uniformName,
                                             const std::string& autoBinding) {
  // A uniform name has at most one binding, and the latest one wins.
  auto found = std::find_if(_autoBindings.begin(), _autoBindings.end(),
                            [&](const auto& entry) { return entry.first == uniformName; });
  if (found != _autoBindings.end()) {
    found->second = autoBinding;
  } else {
    _autoBindings.emplace_back(uniformName, autoBinding);
  }
  // Without a node the pair is only noted, unchecked; setNodeBinding applies and checks it once a
  // node comes.
  if (_nodeBinding != nullptr) applyAutoBinding(uniformName, autoBinding);
}

void GLProgramState::applyAutoBinding(const std::string& uniformName,
                                      const std::string& autoBinding) {
  const Uniform* uniform = uniformNamed(uniformName, "applyAutoBinding");
  if (uniform == nullptr) return;
  if (!isAutoBinding(autoBinding)) {
    log("GLProgramState::applyAutoBinding: no auto-binding \"%s\" (for \"%s\")",
        autoBinding.c_str(), uniformName.c_str());
    return;
  }
  if (!autoBindingSuits(autoBinding, uniform->type)) {
    log("GLProgramState::applyAutoBinding: the auto-binding \"%s\" cannot fill the %s \"%s\"",
        autoBinding.c_str(), glslTypeName(uniform->type).c_str(), uniformName.c_str());
    return;
  }
  // The fresh entry has no floats yet; they are read from the node at each apply.
  valueAt(uniform->location, Kind::AUTO)->autoBinding = autoBinding;
}

void GLProgramState::sendAutoBinding(UniformValue& value, const Uniform& uniform) {
  // The value is read from the node when there is one and kept, so that without a node the
  // uniform keeps the state's last value (others drawing with the program meanwhile see the
  // program's own).
  std::vector<float>& last = value.floats;
  if (const Node* node = _nodeBinding) {
    const std::string& binding = value.autoBinding;
    if (binding == AUTO_BINDING_NODE_TO_WORLD_MATRIX) {
      const Mat4 transform = node->getNodeToWorldTransform();
      last.assign(transform.m, transform.m + 16);
    } else if (binding == AUTO_BINDING_NODE_COLOR) {
      // Channels go from 0..255 to 0..1: the colour 255, 128, 0 at opacity 255 becomes 1, 0.502,
      // 0, 1.
      const Color3B& color = node->getDisplayedColor();
      last = {color.r / 255.0f, color.g / 255.0f, color.b / 255.0f,
              node->getDisplayedOpacity() / 255.0f};
      // A vec3 gets no opacity; with four floats left, the switch below would choose the vec4
      // call.
      if (uniform.type != GL_FLOAT_VEC4) last.pop_back();
    } else if (binding == AUTO_BINDING_NODE_OPACITY) {
      last = {node->getDisplayedOpacity() / 255.0f};
    } else if (binding == AUTO_BINDING_NODE_CONTENT_SIZE) {
      const Size& size = node->getContentSize();
      last = {size.width, size.height};
    }
  }
  GLProgram* program = _program.get();
  // The length alone tells the type: 1 is the opacity, 2 the content size, 3 or 4 the colour, 16
  // the matrix. This also works without a node, when only the kept floats are there.
  switch (last.size()) {
    case 1:
      program->setUniformLocationWith1fv(uniform.location, last.data(), 1);
      break;
    case 2:
      program->setUniformLocationWith2fv(uniform.location, last.data(), 1);
      break;
    case 3:
      program->setUniformLocationWith3fv(uniform.location, last.data(), 1);
      break;
    case 4:
      program->setUniformLocationWith4fv(uniform.location, last.data(), 1);
      break;
    case 16:
      program->setUniformLocationWithMatrix4fv(uniform.location, last.data(), 1);
      break;
    default:
      break;  // no node yet
  }
}

// --- Applying ------------------------------------------------------------------------------

bool GLProgramState::hasSameUniformValues(const GLProgramState& other) const {
  // Entries are compared pairwise by position, so the same values set in a different order count
  // as different. Any callback or auto-binding makes the answer false, even against the state
  // itself. Attribute callbacks are not looked at.
  if (_program.get() != other._program.get() || _values.size() != other._values.size()) {
    return false;
  }
  for (size_t i = 0; i < _values.size(); ++i) {
    if (!_values[i].sameAs(other._values[i])) return false;
  }
  return true;
}

void GLProgramState::apply(const Mat4& modelView) {
  // The program has to be current before uniforms can be sent to it, so this step comes first.
  applyGLProgram(modelView);
  applyAttributes(true);
  applyUniforms();
}

void GLProgramState::applyGLProgram(const Mat4& modelView) {
  if (!_program) return;
  _program->use();
  // The built-ins go out before the state's own values, so an entry for the same location is sent
  // later and prevails.
  _program->setUniformsForBuiltins(modelView);
}

void GLProgramState::applyAttributes(bool applyAttribFlags) {
  if (!_program) return;
  // Done even when no attribute has a callback, with flags 0. A caller that enables the arrays
  // itself passes false.
  if (applyAttribFlags) GLStateCache::getInstance().enableVertexAttribs(getVertexAttribsFlags());
  // The flag is shared with applyUniforms, so a uniform callback that applies this state does not
  // start the attribute callbacks either.
  if (_attributes.empty() || _runningCallbacks) return;
  // Callbacks may change the state (or drop it): they run from a copy, the state held.
  std::vector<std::pair<std::shared_ptr<VertexAttribCallback>, VertexAttrib>> calls;
  for (const AttribValue& value : _attributes) {
    if (const VertexAttrib* attribute = _program->getVertexAttrib(value.name)) {
      calls.emplace_back(value.callback, *attribute);
    }
  }
  RefPtr<GLProgramState> self(this);
  RunningCallbacks running(&_runningCallbacks);
  // The callback gets a pointer to a local copy, valid only during the call.
  for (auto& [callback, attribute] : calls) (*callback)(&attribute);
}

void GLProgramState::applyUniforms() {
  // An unlinked program has no usable locations, so nothing is sent and no callback runs.
  if (!_program || !_program->isLinked()) return;
  RefPtr<GLProgramState> self(this);
  // A callback may give the state another program; this reference keeps the one being applied
  // alive for the StateValues guard and for the remaining callbacks.
  RefPtr<GLProgram> program = _program;
  // Lives to the end of the function, so what the callbacks send also counts as the state's own
  // values.
  StateValues own(program.get());
  GLStateCache& cache = GLStateCache::getInstance();
  std::vector<std::pair<std::shared_ptr<UniformCallback>, Uniform>> calls;
  for (UniformValue& value : _values) {
    const float* floats = value.floats.data();
    const auto count = static_cast<unsigned int>(value.count);
    switch (value.kind) {
      case Kind::INT:
        program->setUniformLocationWith1i(value.location, value.intValue);
        break;
      case Kind::FLOAT:
        program->setUniformLocationWith1fv(value.location, floats, count);
        break;
      case Kind::VEC2:
        program->setUniformLocationWith2fv(value.location, floats, count);
        break;
      case Kind::VEC3:
        program->setUniformLocationWith3fv(value.location, floats, count);
        break;
      case Kind::VEC4:
        program->setUniformLocationWith4fv(value.location, floats, count);
        break;
      case Kind::MAT4:
        program->setUniformLocationWithMatrix4fv(value.location, floats, count);
        break;
      case Kind::TEXTURE:
        // Two steps belong together: the texture is bound to its unit, and the sampler is told the
        // unit's number, not the texture's name. The name of a Texture2D is asked for at each
        // apply, not remembered from the setter.
        cache.bindTexture2D(value.unit,
                            value.texture ? value.texture->getName() : value.textureName);
        program->setUniformLocationWith1i(value.location, value.unit);
        break;
      case Kind::CALLBACK:
        if (const Uniform* uniform = program->getUniformAt(value.location)) {
          // Only collected here: running it now could change _values in the middle of this loop.
          calls.emplace_back(value.callback, *uniform);
        }
        break;
      case Kind::AUTO:
        if (const Uniform* uniform = program->getUniformAt(value.location)) {
          sendAutoBinding(value, *uniform);
        }
        break;
    }
  }
  // Callbacks may change this state, its program or anything else; they run last, from a copy,
  // and one that applies this state again does not run them again.
  if (calls.empty() || _runningCallbacks) return;
  RunningCallbacks running(&_runningCallbacks);
  for (auto& [callback, uniform] : calls) (*callback)(program.get(), &uniform);
}

}  // namespace gale
