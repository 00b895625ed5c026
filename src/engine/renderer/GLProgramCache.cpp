#include "engine/renderer/GLProgramCache.h"

#include "engine/base/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/Shaders.h"

namespace gale {

namespace {

GLProgramCache* s_sharedCache = nullptr;

struct DefaultProgram {
  const char* key;
  const char* vertex;
  const char* fragment;
};

const DefaultProgram kDefaultPrograms[] = {
    {GLProgram::SHADER_NAME_TEXTURE_COLOR, shaders::kTextureColorVert, shaders::kTextureColorFrag},
    {GLProgram::SHADER_NAME_TEXTURE_COLOR_ALPHA_TEST, shaders::kTextureColorVert,
     shaders::kTextureColorAlphaTestFrag},
    {GLProgram::SHADER_NAME_COLOR, shaders::kColorVert, shaders::kColorFrag},
    {GLProgram::SHADER_NAME_LABEL, shaders::kTextureColorVert, shaders::kLabelFrag},
};

}  // namespace

GLProgramCache* GLProgramCache::getInstance() {
  if (s_sharedCache == nullptr) s_sharedCache = new GLProgramCache();
  return s_sharedCache;
}

void GLProgramCache::destroyInstance() {
  GLProgramCache* cache = s_sharedCache;
  s_sharedCache = nullptr;
  if (cache != nullptr) cache->release();
}

GLProgramCache::~GLProgramCache() {
  for (auto& entry : _programs) entry.second->release();
}

void GLProgramCache::buildDefaultGLProgram(const char* key, const char* vertexSource,
                                           const char* fragmentSource, bool rebuild) {
  GLProgram* program = getGLProgram(key);
  if (program != nullptr && program->isLinked() && !rebuild) return;
  if (program == nullptr) {
    program = new GLProgram();
    addGLProgram(program, key);
    program->release();
  }
  if (!program->initWithByteArrays(vertexSource, fragmentSource) || !program->link()) {
    log("GLProgramCache: the default program \"%s\" could not be built", key);
    return;
  }
  program->updateUniforms();
}

void GLProgramCache::loadDefaultGLPrograms() { buildDefaultGLPrograms("load", false); }

void GLProgramCache::reloadDefaultGLPrograms() { buildDefaultGLPrograms("reload", true); }

void GLProgramCache::buildDefaultGLPrograms(const char* how, bool rebuild) {
  if (!GLStateCache::getInstance().hasContext()) {
    log("GLProgramCache: cannot %s the default programs: there is no GL context", how);
    return;
  }
  for (const DefaultProgram& entry : kDefaultPrograms) {
    buildDefaultGLProgram(entry.key, entry.vertex, entry.fragment, rebuild);
  }
}

void GLProgramCache::addGLProgram(GLProgram* program, const std::string& key) {
  if (program == nullptr) {
    log("GLProgramCache::addGLProgram: the program for \"%s\" is null", key.c_str());
    return;
  }
  program->retain();
  GLProgram*& slot = _programs[key];
  if (slot != nullptr) slot->release();
  slot = program;
}

GLProgram* GLProgramCache::getGLProgram(const std::string& key) const {
  auto found = _programs.find(key);
  return found == _programs.end() ? nullptr : found->second;
}

}  // namespace gale
