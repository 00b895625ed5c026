#pragma once

namespace gale {

class Node;
class Ref;

// Which language a protocol object speaks. The numbers cross to the host and must not change.
enum class ScriptType : int { NONE = 0, JAVASCRIPT = 2 };

// Event kinds the engine sends to the script side through ScriptEngineProtocol::sendEvent.
enum ScriptEventType : int {
  kScriptNodeEvent = 0,      // data: NodeEventData
  kScriptRestartEvent = 11,  // no data: the engine asks the host to restart the script engine
  kScriptActionEvent = 12,   // data: ActionEventData
};

// Node life-cycle steps carried by a node event.
enum NodeEventAction : int {
  kNodeOnEnter = 0,
  kNodeOnExit = 1,
  kNodeOnEnterTransitionDidFinish = 2,
  kNodeOnExitTransitionDidStart = 3,
  kNodeOnCleanup = 4,
};

// Kinds of action event.
enum ActionEventKind : int { kActionUpdate = 0 };

struct NodeEventData {
  Node* node = nullptr;
  int* action = nullptr;  // a NodeEventAction
};

struct ActionEventData {
  Ref* action = nullptr;
  int* kind = nullptr;  // an ActionEventKind
  float* dt = nullptr;
};

struct ScriptEvent {
  int type = kScriptNodeEvent;  // a ScriptEventType
  void* data = nullptr;
};

// How the engine reaches the script language. The engine never includes the script runtime; it
// calls the one protocol object installed in ScriptEngineManager. Every member has a harmless
// default so a partial implementation is valid.
class ScriptEngineProtocol {
 public:
  ScriptEngineProtocol() = default;
  ScriptEngineProtocol(const ScriptEngineProtocol&) = delete;
  ScriptEngineProtocol& operator=(const ScriptEngineProtocol&) = delete;
  virtual ~ScriptEngineProtocol() = default;

  virtual ScriptType getScriptType() { return ScriptType::NONE; }
  // `owner` keeps `target`'s script object alive (a parent its child, for instance).
  virtual void retainScriptObject(Ref* owner, Ref* target);
  virtual void releaseScriptObject(Ref* owner, Ref* target);
  // Undoes retainScriptObject for the whole subtree under `node`.
  virtual void releaseChildScriptObjects(Node* node);
  // Non-zero when the script side handled the event.
  virtual int sendEvent(ScriptEvent* event);
  // Whether the script side would do something with this action's update events now (its
  // script object has an `update` function). Actions ask once per run and send their update
  // events only when it does, so that actions nobody watches cost no script lookups per frame.
  virtual bool hasActionUpdateHandler(Ref* action);
  // Set by a binding just before it calls an engine life-cycle member on behalf of a script
  // override, so the member does its native work instead of calling the script again.
  virtual void setCalledFromScript(bool calledFromScript);
  virtual bool isCalledFromScript() { return false; }
  // Runs `pass(data)`, a pass of engine callbacks that may each call into script (a frame's
  // updates and timers), inside what the script side sets up once for many calls, so that no
  // call has to set it up and tear it down alone.
  virtual void runCallbackPass(void (*pass)(void*), void* data) { pass(data); }
};

// Owns the installed protocol object.
class ScriptEngineManager {
 public:
  static ScriptEngineManager* getInstance();
  // Whether the manager exists, without making it (for callers that may run at shutdown).
  static bool hasInstance();
  // Deletes the manager and with it the installed protocol object.
  static void destroyInstance();

  // Installs `engine`, deleting a different one installed before.
  void setScriptEngine(ScriptEngineProtocol* engine);
  ScriptEngineProtocol* getScriptEngine() const { return _engine; }
  // Deletes the installed protocol object.
  void removeScriptEngine();

  // Sends a node event when a protocol object is installed. Returns true when the script side
  // handled it, meaning the caller must not do its native work: the script override did (or
  // chose not to). When the called-from-script flag is set, the flag is cleared, nothing is
  // sent and false is returned, so the native member does its work exactly once.
  static bool sendNodeEventToScript(Node* node, int action);
  // Links or unlinks the script objects of `owner` and `target` when a protocol is installed.
  static void retainScriptObject(Ref* owner, Ref* target);
  static void releaseScriptObject(Ref* owner, Ref* target);
  // Sends an action event (an ActionEventKind with its time) when a protocol object is
  // installed.
  static void sendActionEventToScript(Ref* action, int kind, float time);
  // See ScriptEngineProtocol::hasActionUpdateHandler; false without a protocol object.
  static bool hasActionUpdateHandler(Ref* action);
  // See ScriptEngineProtocol::runCallbackPass; runs the pass alone without a protocol object.
  static void runCallbackPass(void (*pass)(void*), void* data);

 private:
  ScriptEngineManager() = default;
  ~ScriptEngineManager();

  ScriptEngineProtocol* _engine = nullptr;
};

}  // namespace gale
