/*
 * Keeps one shared state per program in a map, along with a `held` mark that says whether the
 * cache currently owns a reference on it. Asking for a state makes it or holds it again. Letting
 * go only releases that reference, and the entry goes when the state dies and calls back through
 * forgetDead. Hooks run in the middle of these steps and may use the cache, so loops that call
 * them work on gathered copies.
 */
#include "engine/renderer/GLProgramStateCache.h"

#include <vector>

#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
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
  if (found != _states.end()) {
    Entry& entry = found->second;
    // Something else kept this state alive after the cache let go, so a fresh reference is taken
    // and the create hook hears of it again.
    if (!entry.held) {
      entry.held = true;
      entry.state->retain();
      if (s_createHook != nullptr) s_createHook(this, entry.state);
    }
    return entry.state;
  }
  // The reference that comes with `new` becomes the cache's own, which is why the entry starts as
  // held without a retain.
  auto* state = new GLProgramState();
  state->init(program);
  state->_sharedFor = program;
  _states.emplace(program, Entry{RefPtr<GLProgram>(program), state, true});
  if (s_createHook != nullptr) s_createHook(this, state);
  return state;
}

size_t GLProgramStateCache::heldStateCount() const {
  size_t held = 0;
  for (const auto& entry : _states) held += entry.second.held ? 1 : 0;
  return held;
}

void GLProgramStateCache::notifyAllGLProgramStatesCreated() {
  if (s_createHook == nullptr) return;
  // The hook may run code that uses the cache: it is told about a copy, each state held.
  std::vector<RefPtr<GLProgramState>> states;
  for (const auto& entry : _states) {
    if (entry.second.held) states.emplace_back(entry.second.state);
  }
  for (const RefPtr<GLProgramState>& state : states) s_createHook(this, state.get());
}

// `held` is cleared before the hook, so a hook that asks for the state again takes a new reference
// and the release below drops only the old one. `entry` may be gone after the release.
void GLProgramStateCache::letGo(Entry* entry) {
  entry->held = false;
  if (s_destroyHook != nullptr) s_destroyHook(this, entry->state);
  // The last reference erases the entry (forgetDead).
  entry->state->release();
}

void GLProgramStateCache::removeUnusedGLProgramState() {
  // The hooks and the states' deaths change the map: the programs are gathered first.
  std::vector<GLProgram*> unused;
  for (const auto& entry : _states) {
    // A held state with a count of 1 is referenced by the cache alone; one node using it makes the
    // count 2 and it stays.
    if (entry.second.held && entry.second.state->getReferenceCount() == 1)
      unused.push_back(entry.first);
  }
  for (GLProgram* program : unused) {
    // Looked up again because an earlier letGo in this loop may have erased or released this
    // entry.
    auto found = _states.find(program);
    if (found != _states.end() && found->second.held) letGo(&found->second);
  }
}

void GLProgramStateCache::purgeUnusedGLProgramStates() {
  GLProgramCache* programs = GLProgramCache::getInstance();
  std::vector<GLProgram*> unused;
  for (const auto& entry : _states) {
    // The reference count plays no part here: a state still in use is let go of too, and its entry
    // lasts until it dies.
    if (entry.second.held && !programs->holds(entry.first)) unused.push_back(entry.first);
  }
  for (GLProgram* program : unused) {
    auto found = _states.find(program);
    if (found != _states.end() && found->second.held) letGo(&found->second);
  }
}

void GLProgramStateCache::removeAllGLProgramState() {
  std::unordered_map<GLProgram*, Entry> states;
  // Emptying the member map first means a state that dies below cannot erase from the map being
  // walked.
  states.swap(_states);
  for (auto& entry : states) {
    // A state alive after the cache let go of it no longer has an entry to leave.
    entry.second.state->_sharedFor = nullptr;
    if (!entry.second.held) continue;
    if (s_destroyHook != nullptr) s_destroyHook(this, entry.second.state);
    entry.second.state->release();
  }
}

// A null `_sharedFor` finds nothing, as null programs never get an entry.
void GLProgramStateCache::forgetDead(GLProgramState* state) {
  if (s_stateCache == nullptr) return;
  auto found = s_stateCache->_states.find(state->_sharedFor);
  if (found != s_stateCache->_states.end() && found->second.state == state)
    s_stateCache->_states.erase(found);
}

}  // namespace gale
