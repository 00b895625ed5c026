#pragma once

#include <unordered_map>

namespace gale {

class GLProgram;
class GLProgramState;

// The shared program state of each program (GLProgramState::getOrCreateWithGLProgram). It holds
// one reference on each state; removeUnusedGLProgramState drops the states only it holds.
class GLProgramStateCache {
 public:
  static GLProgramStateCache* getInstance();
  static void destroyInstance();

  // The program's shared state, made on first use; null for a null program.
  GLProgramState* getGLProgramState(GLProgram* program);
  void removeUnusedGLProgramState();
  void removeAllGLProgramState();

 private:
  GLProgramStateCache() = default;
  ~GLProgramStateCache();

  std::unordered_map<GLProgram*, GLProgramState*> _states;
};

}  // namespace gale
