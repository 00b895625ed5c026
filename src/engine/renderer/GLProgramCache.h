#pragma once

#include <string>
#include <unordered_map>

#include "engine/base/Ref.h"
#include "engine/renderer/GLProgram.h"

namespace gale {

class GLProgram;

// Programs kept under keys; the shared instance offers the engine's default programs (keys in
// GLProgram: SHADER_NAME_...) once there is a GL context. A default program is built the first
// time its key is asked for, so a game compiles only the ones it draws with. A cache made with
// `new` starts empty and offers the defaults after loadDefaultGLPrograms.
//
// Process-wide hooks are told when a program enters a cache (create) and when it leaves it
// (destroy: replaced under its last key, or the cache emptied or destroyed), so that whoever
// wraps programs can keep them exactly as long as a cache does.
class GLProgramCache : public Ref {
 public:
  using ProgramHook = void (*)(GLProgramCache* cache, GLProgram* program);
  static void setGLProgramCreateHook(ProgramHook hook);
  static void setGLProgramDestroyHook(ProgramHook hook);

  // The shared cache; a new one (the first, or after destroyInstance) offers the default programs
  // when there is a GL context.
  static GLProgramCache* getInstance();
  // Empties the shared cache (its programs leave it) and gives up the process's reference.
  static void destroyInstance();

  GLProgramCache() = default;
  ~GLProgramCache() override;

  // From now on a missing default program is built when its key is first asked for; rebuilds (in
  // the same object) each one that was built in an earlier GL context. Logged and skipped without
  // a GL context.
  void loadDefaultGLPrograms();
  // Compiles every default program built so far again into the same program objects.
  void reloadDefaultGLPrograms();
  // The same: the engine has no lights whose count would change the default programs.
  void reloadDefaultGLProgramsRelativeToLights();
  // Tells the create hook of every program in the cache once more (for a hook installed after
  // the programs came in).
  void notifyAllGLProgramsCreated();
  // Retains the program under `key`, in place of the one there before. Null is refused.
  void addGLProgram(GLProgram* program, const std::string& key);
  // The program under `key`, or null; a default program not built yet is built now (a failed
  // build is logged and stays under its key, unlinked, as after loading).
  GLProgram* getGLProgram(const std::string& key);
  // The program under `key` if one is there, building nothing: for telling which program a node
  // has.
  GLProgram* findGLProgram(const std::string& key) const;
  // Every program leaves the cache, which no longer offers the default programs.
  void removeAllGLPrograms();
  // Whether the program is under some key.
  bool holds(const GLProgram* program) const;

 private:
  // Rebuilds the default programs already in the cache: all of them, or only those not linked.
  void rebuildDefaultGLPrograms(const char* how, bool all);
  // Builds the default program under `key` (one of the defaults) into the object there, or a new
  // one.
  void buildDefaultGLProgram(const char* key);

  std::unordered_map<std::string, GLProgram*> _programs;
  bool _offersDefaults = false;
};

}  // namespace gale
