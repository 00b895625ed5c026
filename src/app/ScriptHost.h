#pragma once

#include "engine/base/ScriptSupport.h"

// The engine's protocol object for the script side: forwards node life-cycle events, action
// updates and the restart request to script, and links or unlinks the script objects of
// engine objects that keep each other alive. One instance, kept across restarts.
class ScriptHost : public gale::ScriptEngineProtocol {
 public:
  using NodeEventCallback = bool (*)(gale::Node* node, int action);

  static ScriptHost* getInstance();
  // Destroys the script engine with it (engine cleanup, then V8's shutdown for the process).
  ~ScriptHost() override;

  gale::ScriptType getScriptType() override { return gale::ScriptType::JAVASCRIPT; }
  void retainScriptObject(gale::Ref* owner, gale::Ref* target) override;
  void releaseScriptObject(gale::Ref* owner, gale::Ref* target) override;
  void releaseChildScriptObjects(gale::Node* node) override;
  int sendEvent(gale::ScriptEvent* event) override;
  bool hasActionUpdateHandler(gale::Ref* action) override;
  void setCalledFromScript(bool calledFromScript) override { _calledFromScript = calledFromScript; }
  bool isCalledFromScript() override { return _calledFromScript; }
  void runCallbackPass(void (*pass)(void*), void* data) override;

  bool setNodeEventCallback(NodeEventCallback callback);
  // Cleans the script engine up and runs the application's launch handler again.
  void restartScriptEngine();

 private:
  ScriptHost() = default;
  int handleNodeEvent(void* data);
  int handleActionEvent(void* data);

  NodeEventCallback _nodeEventCallback = nullptr;
  bool _calledFromScript = false;
};
