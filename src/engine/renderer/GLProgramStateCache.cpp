#include "engine/renderer/GLProgramStateCache.h"

#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"

namespace gale {

namespace {
GLProgramStateCache* s_stateCache = nullptr;
}  // namespace

GLProgramStateCache* GLProgramStateCache::getInstance() {
  if (s_stateCache == nullptr) s_stateCache = new GLProgramStateCache();
  return s_stateCache;
}

void GLProgramStateCache::destroyInstance() {
  delete s_stateCache;
  s_stateCache = nullptr;
}

GLProgramStateCache::~GLProgramStateCache() { removeAllGLProgramState(); }

GLProgramState* GLProgramStateCache::getGLProgramState(GLProgram* program) {
  if (program == nullptr) return nullptr;
  auto found = _states.find(program);
  if (found != _states.end()) return found->second;
  auto* state = new GLProgramState();
  state->init(program);
  _states.emplace(program, state);
  return state;
}

void GLProgramStateCache::removeUnusedGLProgramState() {
  for (auto it = _states.begin(); it != _states.end();) {
    if (it->second->getReferenceCount() == 1) {
      it->second->release();
      it = _states.erase(it);
    } else {
      ++it;
    }
  }
}

void GLProgramStateCache::removeAllGLProgramState() {
  for (auto& entry : _states) entry.second->release();
  _states.clear();
}

}  // namespace gale
