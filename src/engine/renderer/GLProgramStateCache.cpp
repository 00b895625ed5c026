#include "engine/renderer/GLProgramStateCache.h"

#include <vector>

#include "engine/base/RefPtr.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"

namespace gale {

namespace {
GLProgramStateCache* s_stateCache = nullptr;
GLProgramStateCache::StateHook s_createHook = nullptr;
GLProgramStateCache::StateHook s_destroyHook = nullptr;
}  // namespace

void GLProgramStateCache::setGLProgramStateCreateHook(StateHook hook) { s_createHook = hook; }

void GLProgramStateCache::setGLProgramStateDestroyHook(StateHook hook) { s_destroyHook = hook; }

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
  if (s_createHook != nullptr) s_createHook(this, state);
  return state;
}

void GLProgramStateCache::notifyAllGLProgramStatesCreated() {
  if (s_createHook == nullptr) return;
  // The hook may run code that uses the cache: it is told about a copy, each state held.
  std::vector<RefPtr<GLProgramState>> states;
  for (const auto& entry : _states) states.emplace_back(entry.second);
  for (const RefPtr<GLProgramState>& state : states) s_createHook(this, state.get());
}

void GLProgramStateCache::leave(GLProgramState* state) {
  if (s_destroyHook != nullptr) s_destroyHook(this, state);
  state->release();
}

void GLProgramStateCache::removeUnusedGLProgramState() {
  // The hooks may run code that uses the cache: they are told once the map is settled.
  std::vector<GLProgramState*> unused;
  for (auto it = _states.begin(); it != _states.end();) {
    if (it->second->getReferenceCount() == 1) {
      unused.push_back(it->second);
      it = _states.erase(it);
    } else {
      ++it;
    }
  }
  for (GLProgramState* state : unused) leave(state);
}

void GLProgramStateCache::removeAllGLProgramState() {
  std::unordered_map<GLProgram*, GLProgramState*> states;
  states.swap(_states);
  for (auto& entry : states) leave(entry.second);
}

}  // namespace gale
