#pragma once

#include <cstddef>
#include <unordered_map>

#include "engine/base/RefPtr.h"

namespace gale {

class GLProgram;
class GLProgramState;

// The shared program state of each program (GLProgramState::getOrCreateWithGLProgram). The
// cache holds one reference on each state it hands out, until purgeUnusedGLProgramStates or
// removeUnusedGLProgramState lets go of it; a state let go of stays the program's shared state
// for as long as something else keeps it alive (a node drawing with it, a script object), and
// is held again when asked for again. The cache keeps each state's program as it was when the
// state was made, so no other program can take its address while the entry lasts.
// Process-wide hooks are told when the cache starts holding a state (create) and when it stops
// (destroy).
class GLProgramStateCache {
 public:
  using StateHook = void (*)(GLProgramStateCache* cache, GLProgramState* state);
  static void setGLProgramStateCreateHook(StateHook hook);
  static void setGLProgramStateDestroyHook(StateHook hook);

  static GLProgramStateCache* getInstance();
  static void destroyInstance();

  // The program's shared state, made on first use; null for a null program.
  GLProgramState* getGLProgramState(GLProgram* program);
  // Frees the states that only the cache holds (after a restart's script engine went: nothing
  // of the last run can use them any more).
  void removeUnusedGLProgramState();
  // Lets go of every state whose program is in no program cache entry (Director::
  // purgeCachedData): such a state is freed now unless a node or a script object keeps it.
  void purgeUnusedGLProgramStates();
  // Tells the create hook of every state the cache holds once more (for a hook installed after
  // the states came in).
  void notifyAllGLProgramStatesCreated();
  void removeAllGLProgramState();
  // States in the cache (held or still alive after it let go), and those it holds.
  size_t stateCount() const { return _states.size(); }
  size_t heldStateCount() const;

 private:
  friend class GLProgramState;
  struct Entry {
    RefPtr<GLProgram> program;
    GLProgramState* state = nullptr;
    bool held = false;
  };

  GLProgramStateCache() = default;
  ~GLProgramStateCache();
  // Stops holding the entry's state (which may die now).
  void letGo(Entry* entry);
  // A state that was in the cache died.
  static void forgetDead(GLProgramState* state);

  std::unordered_map<GLProgram*, Entry> _states;
};

}  // namespace gale
