#include "engine/renderer/GLProgramState.h"

#include <GL/glew.h>

#include <cstring>

#include "engine/base/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/GLProgramStateCache.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/Texture2D.h"

namespace gale {

bool GLProgramState::UniformValue::sameAs(const UniformValue& other) const {
  if (location != other.location || kind != other.kind) return false;
  switch (kind) {
    case Kind::INT:
      return intValue == other.intValue;
    case Kind::TEXTURE:
      return texture == other.texture && textureName == other.textureName && unit == other.unit;
    default:
      return std::memcmp(floats, other.floats, sizeof floats) == 0;
  }
}

GLProgramState* GLProgramState::create(GLProgram* program) {
  if (program == nullptr) {
    log("GLProgramState::create: the program is null");
    return nullptr;
  }
  auto* state = new GLProgramState();
  state->init(program);
  state->autorelease();
  return state;
}

GLProgramState* GLProgramState::getOrCreateWithGLProgram(GLProgram* program) {
  if (program == nullptr) {
    log("GLProgramState::getOrCreateWithGLProgram: the program is null");
    return nullptr;
  }
  return GLProgramStateCache::getInstance()->getGLProgramState(program);
}

GLProgramState* GLProgramState::getOrCreateWithGLProgramName(const std::string& key) {
  GLProgram* program = GLProgramCache::getInstance()->getGLProgram(key);
  if (program == nullptr) {
    log("GLProgramState::getOrCreateWithGLProgramName: no program \"%s\"", key.c_str());
    return nullptr;
  }
  return getOrCreateWithGLProgram(program);
}

GLProgramState::~GLProgramState() {
  clearValues();
  if (_program != nullptr) _program->release();
}

bool GLProgramState::init(GLProgram* program) {
  setGLProgram(program);
  return program != nullptr;
}

GLProgramState* GLProgramState::clone() const {
  auto* copy = new GLProgramState();
  copy->init(_program);
  copy->_values = _values;
  for (UniformValue& value : copy->_values) {
    if (value.texture != nullptr) value.texture->retain();
  }
  copy->autorelease();
  return copy;
}

void GLProgramState::setGLProgram(GLProgram* program) {
  if (program == _program) return;
  clearValues();
  if (program != nullptr) program->retain();
  if (_program != nullptr) _program->release();
  _program = program;
}

void GLProgramState::clearValues() {
  for (UniformValue& value : _values) {
    if (value.texture != nullptr) value.texture->release();
  }
  _values.clear();
}

int GLProgramState::locationOf(const std::string& name, const char* caller) const {
  const Uniform* uniform = _program != nullptr ? _program->getUniform(name) : nullptr;
  if (uniform == nullptr) {
    log("GLProgramState::%s: the program has no active uniform \"%s\"", caller, name.c_str());
    return -1;
  }
  return uniform->location;
}

bool GLProgramState::isProgramLocation(int location, const char* caller) const {
  if (_program != nullptr && location >= 0) {
    for (const auto& entry : _program->getUniforms()) {
      if (entry.second.location == location) return true;
    }
  }
  log("GLProgramState::%s: %d is not a uniform location of the program", caller, location);
  return false;
}

GLProgramState::UniformValue* GLProgramState::valueAt(int location, Kind kind) {
  for (UniformValue& value : _values) {
    if (value.location != location) continue;
    if (value.texture != nullptr && kind != Kind::TEXTURE) {
      value.texture->release();
      value.texture = nullptr;
    }
    value.kind = kind;
    return &value;
  }
  UniformValue value;
  value.location = location;
  value.kind = kind;
  _values.push_back(value);
  return &_values.back();
}

void GLProgramState::setFloats(int location, Kind kind, const float* values, int count,
                               const char* caller) {
  if (!isProgramLocation(location, caller)) return;
  UniformValue* value = valueAt(location, kind);
  std::memset(value->floats, 0, sizeof value->floats);
  std::memcpy(value->floats, values, sizeof(float) * static_cast<size_t>(count));
}

void GLProgramState::setUniformInt(const std::string& name, int value) {
  const int location = locationOf(name, "setUniformInt");
  if (location >= 0) setUniformInt(location, value);
}

void GLProgramState::setUniformInt(int location, int value) {
  if (!isProgramLocation(location, "setUniformInt")) return;
  valueAt(location, Kind::INT)->intValue = value;
}

void GLProgramState::setUniformFloat(const std::string& name, float value) {
  const int location = locationOf(name, "setUniformFloat");
  if (location >= 0) setUniformFloat(location, value);
}

void GLProgramState::setUniformFloat(int location, float value) {
  setFloats(location, Kind::FLOAT, &value, 1, "setUniformFloat");
}

void GLProgramState::setUniformVec2(const std::string& name, const Vec2& value) {
  const int location = locationOf(name, "setUniformVec2");
  if (location >= 0) setUniformVec2(location, value);
}

void GLProgramState::setUniformVec2(int location, const Vec2& value) {
  const float values[] = {value.x, value.y};
  setFloats(location, Kind::VEC2, values, 2, "setUniformVec2");
}

void GLProgramState::setUniformVec3(const std::string& name, const Vec3& value) {
  const int location = locationOf(name, "setUniformVec3");
  if (location >= 0) setUniformVec3(location, value);
}

void GLProgramState::setUniformVec3(int location, const Vec3& value) {
  const float values[] = {value.x, value.y, value.z};
  setFloats(location, Kind::VEC3, values, 3, "setUniformVec3");
}

void GLProgramState::setUniformVec4(const std::string& name, const Vec4& value) {
  const int location = locationOf(name, "setUniformVec4");
  if (location >= 0) setUniformVec4(location, value);
}

void GLProgramState::setUniformVec4(int location, const Vec4& value) {
  const float values[] = {value.x, value.y, value.z, value.w};
  setFloats(location, Kind::VEC4, values, 4, "setUniformVec4");
}

void GLProgramState::setUniformMat4(const std::string& name, const Mat4& value) {
  const int location = locationOf(name, "setUniformMat4");
  if (location >= 0) setUniformMat4(location, value);
}

void GLProgramState::setUniformMat4(int location, const Mat4& value) {
  setFloats(location, Kind::MAT4, value.m, 16, "setUniformMat4");
}

void GLProgramState::setUniformTexture(const std::string& name, Texture2D* texture) {
  const int location = locationOf(name, "setUniformTexture");
  if (location < 0) return;
  if (texture == nullptr) {
    for (auto it = _values.begin(); it != _values.end(); ++it) {
      if (it->location != location) continue;
      if (it->texture != nullptr) it->texture->release();
      _values.erase(it);
      break;
    }
    return;
  }
  setTextureValue(location, texture, 0);
}

void GLProgramState::setUniformTexture(const std::string& name, unsigned int textureName) {
  const int location = locationOf(name, "setUniformTexture");
  if (location >= 0) setTextureValue(location, nullptr, textureName);
}

void GLProgramState::setTextureValue(int location, Texture2D* texture, unsigned int textureName) {
  int unit = 1;
  for (const UniformValue& value : _values) {
    if (value.kind == Kind::TEXTURE && value.location != location) ++unit;
  }
  if (unit >= GLStateCache::kMaxTextureUnits) {
    log("GLProgramState::setUniformTexture: no texture unit left");
    return;
  }
  if (texture != nullptr) texture->retain();
  UniformValue* value = valueAt(location, Kind::TEXTURE);
  if (value->texture != nullptr) value->texture->release();
  value->texture = texture;
  value->textureName = textureName;
  if (value->unit == 0) value->unit = unit;
}

bool GLProgramState::hasSameUniformValues(const GLProgramState& other) const {
  if (_program != other._program || _values.size() != other._values.size()) return false;
  for (size_t i = 0; i < _values.size(); ++i) {
    if (!_values[i].sameAs(other._values[i])) return false;
  }
  return true;
}

void GLProgramState::apply(const Mat4& modelView) {
  applyGLProgram(modelView);
  applyUniforms();
}

void GLProgramState::applyGLProgram(const Mat4& modelView) {
  if (_program == nullptr) return;
  _program->use();
  _program->setUniformsForBuiltins(modelView);
}

void GLProgramState::applyUniforms() {
  if (_program == nullptr || !_program->isLinked()) return;
  GLStateCache& cache = GLStateCache::getInstance();
  for (const UniformValue& value : _values) {
    switch (value.kind) {
      case Kind::INT:
        _program->setUniformLocationWith1i(value.location, value.intValue);
        break;
      case Kind::FLOAT:
        _program->setUniformLocationWith1fv(value.location, value.floats, 1);
        break;
      case Kind::VEC2:
        _program->setUniformLocationWith2fv(value.location, value.floats, 1);
        break;
      case Kind::VEC3:
        _program->setUniformLocationWith3fv(value.location, value.floats, 1);
        break;
      case Kind::VEC4:
        _program->setUniformLocationWith4fv(value.location, value.floats, 1);
        break;
      case Kind::MAT4:
        _program->setUniformLocationWithMatrix4fv(value.location, value.floats, 1);
        break;
      case Kind::TEXTURE:
        cache.bindTexture2D(
            value.unit, value.texture != nullptr ? value.texture->getName() : value.textureName);
        _program->setUniformLocationWith1i(value.location, value.unit);
        break;
    }
  }
}

}  // namespace gale
