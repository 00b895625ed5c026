#pragma once

#include <string>
#include <unordered_map>

#include "engine/base/Ref.h"

namespace gale {

class GLProgram;

// Programs kept under keys; the shared instance holds the engine's default programs (keys in
// GLProgram: SHADER_NAME_...), which the director builds when it gets a GL view.
class GLProgramCache : public Ref {
 public:
  static GLProgramCache* getInstance();
  static void destroyInstance();

  GLProgramCache() = default;
  ~GLProgramCache() override;

  // Builds each default program that is missing, and rebuilds (in the same object) each one that
  // was built in an earlier GL context. Logged and skipped without a GL context.
  void loadDefaultGLPrograms();
  // Compiles every default program again into the same program objects.
  void reloadDefaultGLPrograms();
  // Retains the program under `key`, in place of the one there before. Null is refused.
  void addGLProgram(GLProgram* program, const std::string& key);
  // The program under `key`, or null.
  GLProgram* getGLProgram(const std::string& key) const;

 private:
  void buildDefaultGLPrograms(const char* how, bool rebuild);
  void buildDefaultGLProgram(const char* key, const char* vertexSource, const char* fragmentSource,
                             bool rebuild);

  std::unordered_map<std::string, GLProgram*> _programs;
};

}  // namespace gale
