/*
 * Keeps shader programs under string keys, one retained reference per key, and supplies the four
 * default programs from a static table. A default program is built on the first getGLProgram call
 * for its key, provided _offersDefaults is set and there is a GL context. Loading and reloading
 * only rebuild default keys that are already in the map. Two process-wide hooks report a program
 * when it gains its first key and when it loses its last, so a program under several keys is
 * reported once.
 */
#include "engine/renderer/GLProgramCache.h"

#include <algorithm>
#include <vector>

#include "engine/base/Log.h"
#include "engine/base/RefPtr.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/Shaders.h"

namespace gale {

namespace {

GLProgramCache* s_sharedCache = nullptr;
GLProgramCache::ProgramHook s_createHook = nullptr;
GLProgramCache::ProgramHook s_destroyHook = nullptr;

using TextureSetKind = GLProgram::TextureSetKind;

struct DefaultProgram {
  const char* key;
  const char* vertex;
  const char* fragment;
  TextureSetKind textureSet;  // whose texture-set form draws its quads across textures
};

const DefaultProgram kDefaultPrograms[] = {
    {GLProgram::SHADER_NAME_TEXTURE_COLOR, shaders::kTextureColorVert, shaders::kTextureColorFrag,
     TextureSetKind::TextureColor},
    // Its GE_alpha_value lives in the program, which a texture-set form would not share.
    {GLProgram::SHADER_NAME_TEXTURE_COLOR_ALPHA_TEST, shaders::kTextureColorVert,
     shaders::kTextureColorAlphaTestFrag, TextureSetKind::None},
    {GLProgram::SHADER_NAME_COLOR, shaders::kColorVert, shaders::kColorFrag, TextureSetKind::None},
    {GLProgram::SHADER_NAME_LABEL, shaders::kTextureColorVert, shaders::kLabelFrag,
     TextureSetKind::Label},
};

// Compares the text of the key, not the pointer. The result points into the static table, so it
// stays valid.
const DefaultProgram* defaultProgram(const std::string& key) {
  for (const DefaultProgram& entry : kDefaultPrograms) {
    if (key == entry.key) return &entry;
  }
  return nullptr;
}

}  // namespace

void GLProgramCache::setGLProgramCreateHook(ProgramHook hook) { s_createHook = hook; }

void GLProgramCache::setGLProgramDestroyHook(ProgramHook hook) { s_destroyHook = hook; }

GLProgramCache* GLProgramCache::getInstance() {
  if (s_sharedCache == nullptr) {
    s_sharedCache = new GLProgramCache();
    if (GLStateCache::getInstance().hasContext()) s_sharedCache->loadDefaultGLPrograms();
  }
  return s_sharedCache;
}

void GLProgramCache::destroyInstance() {
  GLProgramCache* cache = s_sharedCache;
  // Cleared before the destroy hooks run, so a hook that calls getInstance gets a new cache, not
  // the one being emptied.
  s_sharedCache = nullptr;
  if (cache == nullptr) return;
  // Whoever else holds the cache (its script object) keeps an empty one.
  cache->removeAllGLPrograms();
  cache->release();
}

GLProgramCache::~GLProgramCache() { removeAllGLPrograms(); }

// Scans the values because one program may sit under several keys.
bool GLProgramCache::holds(const GLProgram* program) const {
  for (const auto& entry : _programs) {
    if (entry.second == program) return true;
  }
  return false;
}

void GLProgramCache::removeAllGLPrograms() {
  // An emptied cache stays empty: the default programs come back with loadDefaultGLPrograms.
  _offersDefaults = false;
  std::unordered_map<std::string, GLProgram*> programs;
  // The map is already empty when the hooks run, so they can add or look up programs without
  // disturbing these loops.
  programs.swap(_programs);
  std::vector<GLProgram*> left;
  for (auto& entry : programs) {
    if (std::find(left.begin(), left.end(), entry.second) == left.end()) {
      left.push_back(entry.second);
    }
  }
  for (GLProgram* program : left) {
    if (s_destroyHook != nullptr) s_destroyHook(this, program);
  }
  // One release per key, after all hooks: a program under two keys is reported once but released
  // twice.
  for (auto& entry : programs) entry.second->release();
}

// The key must be one of the table's, since the lookup result is dereferenced unchecked. An
// existing program is rebuilt in place, so pointers held elsewhere stay valid.
void GLProgramCache::buildDefaultGLProgram(const char* key) {
  const DefaultProgram& entry = *defaultProgram(key);
  GLProgram* program = findGLProgram(entry.key);
  if (program == nullptr) {
    program = new GLProgram();
    addGLProgram(program, entry.key);
    // Drops the creation reference; the cache's own remains.
    program->release();
  }
  if (!program->initWithByteArrays(entry.vertex, entry.fragment) || !program->link()) {
    log("GLProgramCache: the default program \"%s\" could not be built", entry.key);
    // The unlinked program stays in the map, so getGLProgram returns it without another try;
    // loadDefaultGLPrograms does try again.
    return;
  }
  program->updateUniforms();
  // Comes after the init, because replacing the sources sets the kind back to None.
  program->setTextureSetKind(entry.textureSet);
}

void GLProgramCache::loadDefaultGLPrograms() {
  if (!GLStateCache::getInstance().hasContext()) {
    log("GLProgramCache: cannot load the default programs: there is no GL context");
    return;
  }
  _offersDefaults = true;
  // On an empty cache this builds nothing; the flag set above lets getGLProgram build each program
  // on demand.
  rebuildDefaultGLPrograms("load", false);
}

void GLProgramCache::reloadDefaultGLPrograms() { rebuildDefaultGLPrograms("reload", true); }

void GLProgramCache::reloadDefaultGLProgramsRelativeToLights() { reloadDefaultGLPrograms(); }

void GLProgramCache::notifyAllGLProgramsCreated() {
  if (s_createHook == nullptr) return;
  // The hook may run code that changes the cache: tell a copy, each program once, held meanwhile.
  std::vector<RefPtr<GLProgram>> programs;
  for (const auto& entry : _programs) {
    const bool seen =
        std::any_of(programs.begin(), programs.end(),
                    [&](const RefPtr<GLProgram>& p) { return p.get() == entry.second; });
    if (!seen) programs.emplace_back(entry.second);
  }
  // Keeps the cache alive should a hook drop the last other reference to it.
  RefPtr<GLProgramCache> self(this);
  for (const RefPtr<GLProgram>& program : programs) s_createHook(this, program.get());
}

void GLProgramCache::rebuildDefaultGLPrograms(const char* how, bool all) {
  if (!GLStateCache::getInstance().hasContext()) {
    log("GLProgramCache: cannot %s the default programs: there is no GL context", how);
    return;
  }
  for (const DefaultProgram& entry : kDefaultPrograms) {
    const GLProgram* program = findGLProgram(entry.key);
    if (program != nullptr && (all || !program->isLinked())) buildDefaultGLProgram(entry.key);
  }
}

void GLProgramCache::addGLProgram(GLProgram* program, const std::string& key) {
  if (program == nullptr) {
    log("GLProgramCache::addGLProgram: the program for \"%s\" is null", key.c_str());
    return;
  }
  GLProgram*& slot = _programs[key];
  if (slot == program) return;
  // Must be read before the slot is written, or the program would always count as held. Example: A
  // is under "a" and "b", and new B is added as "a". B is reported as created, while A loses one
  // reference but is not reported, as "b" still holds it.
  const bool entering = !holds(program);
  GLProgram* replaced = slot;
  program->retain();
  slot = program;
  if (entering && s_createHook != nullptr) s_createHook(this, program);
  if (replaced == nullptr) return;
  if (!holds(replaced) && s_destroyHook != nullptr) s_destroyHook(this, replaced);
  replaced->release();
}

GLProgram* GLProgramCache::findGLProgram(const std::string& key) const {
  auto found = _programs.find(key);
  return found == _programs.end() ? nullptr : found->second;
}

GLProgram* GLProgramCache::getGLProgram(const std::string& key) {
  GLProgram* program = findGLProgram(key);
  if (program != nullptr || !_offersDefaults) return program;
  const DefaultProgram* entry = defaultProgram(key);
  if (entry == nullptr) return nullptr;
  if (!GLStateCache::getInstance().hasContext()) {
    log("GLProgramCache: cannot build the default program \"%s\": there is no GL context",
        entry->key);
    return nullptr;
  }
  buildDefaultGLProgram(entry->key);
  // Looked up again because the create hook ran during the build and may have changed the entry.
  return findGLProgram(key);
}

}  // namespace gale
