#pragma once

#include <string>
#include <unordered_map>

#include "engine/base/Ref.h"
#include "engine/renderer/GLProgram.h"

namespace gale {

class GLProgram;

// Programs kept under keys; the shared instance holds the engine's default programs (keys in
// GLProgram: SHADER_NAME_...), which the director builds when it gets a GL view. A cache made
// with `new` starts empty.
//
// Process-wide hooks are told when a program enters a cache (create) and when it leaves it
// (destroy: replaced under its last key, or the cache emptied or destroyed), so that whoever
// wraps programs can keep them exactly as long as a cache does.
class GLProgramCache : public Ref {
 public:
  using ProgramHook = void (*)(GLProgramCache* cache, GLProgram* program);
  static void setGLProgramCreateHook(ProgramHook hook);
  static void setGLProgramDestroyHook(ProgramHook hook);

  // The shared cache; a new one (the first, or after destroyInstance) gets the default programs
  // when there is a GL context.
  static GLProgramCache* getInstance();
  // Empties the shared cache (its programs leave it) and gives up the process's reference.
  static void destroyInstance();

  GLProgramCache() = default;
  ~GLProgramCache() override;

  // Builds each default program that is missing, and rebuilds (in the same object) each one that
  // was built in an earlier GL context. Logged and skipped without a GL context.
  void loadDefaultGLPrograms();
  // Compiles every default program again into the same program objects.
  void reloadDefaultGLPrograms();
  // The same: the engine has no lights whose count would change the default programs.
  void reloadDefaultGLProgramsRelativeToLights();
  // Tells the create hook of every program in the cache once more (for a hook installed after
  // the programs came in).
  void notifyAllGLProgramsCreated();
  // Retains the program under `key`, in place of the one there before. Null is refused.
  void addGLProgram(GLProgram* program, const std::string& key);
  // The program under `key`, or null.
  GLProgram* getGLProgram(const std::string& key) const;
  // Every program leaves the cache.
  void removeAllGLPrograms();

 private:
  bool holds(const GLProgram* program) const;
  void buildDefaultGLPrograms(const char* how, bool rebuild);
  void buildDefaultGLProgram(const char* key, const char* vertexSource, const char* fragmentSource,
                             GLProgram::TextureSetKind textureSet, bool rebuild);

  std::unordered_map<std::string, GLProgram*> _programs;
};

}  // namespace gale
