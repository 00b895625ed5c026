#pragma once

#include <unordered_map>

namespace gale {

class GLProgram;
class GLProgramState;

// The shared program state of each program (GLProgramState::getOrCreateWithGLProgram). It holds
// one reference on each state; removeUnusedGLProgramState drops the states only it holds.
// Process-wide hooks are told when a state enters the cache (create) and when it leaves it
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
  void removeUnusedGLProgramState();
  // Tells the create hook of every state in the cache once more (for a hook installed after the
  // states came in).
  void notifyAllGLProgramStatesCreated();
  void removeAllGLProgramState();

 private:
  GLProgramStateCache() = default;
  ~GLProgramStateCache();
  void leave(GLProgramState* state);

  std::unordered_map<GLProgram*, GLProgramState*> _states;
};

}  // namespace gale
