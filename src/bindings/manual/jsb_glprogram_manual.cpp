// The program and program-state cache hooks of registration entry 5: a program or shared state
// that a cache holds is one script object for as long as it stays in that cache. And what keeps
// a node's program state's object (with the state's callbacks) while the node needs it.
#include <v8.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_gale_manual.h"
#include "bindings/manual/jsb_node_keep.h"
#include "bindings/manual/jsb_template.h"
#include "engine/2d/Node.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/GLProgramStateCache.h"

namespace {

bool scriptRuns() {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  return engine->isValid() && !engine->inGarbageCollection();
}

// A program entering a cache that script sees: the cache's object keeps the program's object
// (made now when there is none).
void onGLProgramCreated(gale::GLProgramCache* cache, gale::GLProgram* program) {
  if (cache == nullptr || program == nullptr || !scriptRuns()) return;
  v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
  // Held while the program's object is made, which may collect garbage.
  se::Object* cacheObject = jsb::heldMappedObject(native_ptr_key(cache));
  if (cacheObject == nullptr) return;
  se::Value value;
  native_ptr_to_seval<gale::GLProgram>(program, js_gale_GLProgram_class, &value);
  if (value.isObject()) cacheObject->keepAlive(value.toObject());
}

// The program left the cache: the cache's object no longer keeps it.
void onGLProgramDestroyed(gale::GLProgramCache* cache, gale::GLProgram* program) {
  if (cache == nullptr || program == nullptr || !scriptRuns()) return;
  v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
  se::Object* cacheObject = jsb::heldMappedObject(native_ptr_key(cache));
  se::Object* programObject = jsb::heldMappedObject(native_ptr_key(program));
  if (cacheObject == nullptr || programObject == nullptr) return;
  cacheObject->releaseKept(programObject);
}

// The shared states whose objects the global object keeps: those the cache holds.
std::unordered_set<gale::GLProgramState*>& globallyKeptStates() {
  static auto* kept = new std::unordered_set<gale::GLProgramState*>();
  return *kept;
}

// The cache holds a state (new, or held again): its object is kept by the global object.
void onGLProgramStateCreated(gale::GLProgramStateCache* cache, gale::GLProgramState* state) {
  if (cache == nullptr || state == nullptr || !scriptRuns()) return;
  if (globallyKeptStates().count(state) != 0) return;
  se::Object* global = se::ScriptEngine::getInstance()->getGlobalObject();
  if (global == nullptr) return;
  v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
  se::Value value;
  native_ptr_to_seval<gale::GLProgramState>(state, js_gale_GLProgramState_class, &value);
  if (value.isObject() && global->keepAlive(value.toObject())) globallyKeptStates().insert(state);
}

// The cache let go of the state: its object lives on only while script reaches it (or a node
// keeps it), and the state with it.
void onGLProgramStateDestroyed(gale::GLProgramStateCache* cache, gale::GLProgramState* state) {
  if (cache == nullptr || state == nullptr || globallyKeptStates().erase(state) == 0 ||
      !scriptRuns())
    return;
  se::Object* global = se::ScriptEngine::getInstance()->getGlobalObject();
  v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
  se::Object* stateObject = jsb::heldMappedObject(native_ptr_key(state));
  if (global == nullptr || stateObject == nullptr) return;
  global->releaseKept(stateObject);
}

// After a run's script engine went: its objects are gone, so are the links of the global
// object, and the shared states nothing else holds go too. Their callbacks were functions of
// that run; the next run must not meet them (calling them, or giving back their links, would
// touch a script engine that no longer exists).
void dropStatesOfTheLastRun() {
  globallyKeptStates().clear();
  gale::GLProgramStateCache::getInstance()->removeUnusedGLProgramState();
}

// The state object each node object keeps (both with one reference of ours). Entries whose node
// object was collected or lost its node are swept once the table has doubled since the last
// sweep.
struct NodeStates {
  std::unordered_map<se::Object*, se::Object*> kept;
  size_t sweepAt = 64;
};

NodeStates& nodeStates() {
  static NodeStates table;
  return table;
}

void dropEntry(se::Object* nodeObject, se::Object* stateObject) {
  // At the next refresh of what nodes keep: safe whatever runs now.
  jsb::releaseForNode(nodeObject, stateObject);
  stateObject->decRef();
  nodeObject->decRef();
}

void sweepNodeStates(NodeStates& table) {
  if (table.kept.size() < table.sweepAt) return;
  for (auto it = table.kept.begin(); it != table.kept.end();) {
    if (it->first->isReleased() || it->first->getPrivateData() == nullptr) {
      dropEntry(it->first, it->second);
      it = table.kept.erase(it);
    } else {
      ++it;
    }
  }
  table.sweepAt = std::max<size_t>(64, table.kept.size() * 2);
}

void forgetNodeStates() {
  NodeStates& table = nodeStates();
  for (auto& [nodeObject, stateObject] : table.kept) {
    stateObject->decRef();
    nodeObject->decRef();
  }
  table.kept.clear();
  table.sweepAt = 64;
}

// The node's object keeps `state`'s object (none for null) in place of the one it kept before.
void keepNodeState(se::Object* nodeObject, gale::Node* node, gale::GLProgramState* state) {
  if (nodeObject == nullptr || node == nullptr || !scriptRuns()) return;
  v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
  se::Value value;
  if (state != nullptr) native_ptr_to_seval<gale::GLProgramState>(state, &value);
  se::Object* stateObject = value.isObject() ? value.toObject() : nullptr;
  NodeStates& table = nodeStates();
  auto found = table.kept.find(nodeObject);
  if (found != table.kept.end() && found->second == stateObject) return;
  if (found != table.kept.end()) {
    dropEntry(nodeObject, found->second);
    table.kept.erase(found);
  }
  if (stateObject == nullptr) return;
  sweepNodeStates(table);
  jsb::keepForNode(node, nodeObject, stateObject);
  nodeObject->incRef();
  stateObject->incRef();
  table.kept.emplace(nodeObject, stateObject);
}

}  // namespace

bool js_gale_manual_keepGivenProgramState(se::CallState& s, const jsb::ReportSite& /*site*/,
                                          gale::Node* node, gale::GLProgramState* state) {
  keepNodeState(s.thisObject(), node, state);
  return true;
}

bool js_gale_manual_keepHeldProgramState(se::CallState& s, const jsb::ReportSite& /*site*/,
                                         gale::Node* node) {
  keepNodeState(s.thisObject(), node, node->getGLProgramState());
  return true;
}

void js_gale_manual_installGLProgramHooks() {
  se::ScriptEngine::getInstance()->addBeforeCleanupHook(forgetNodeStates);
  se::ScriptEngine::getInstance()->addAfterCleanupHook(dropStatesOfTheLastRun);
  gale::GLProgramCache::setGLProgramCreateHook(onGLProgramCreated);
  gale::GLProgramCache::setGLProgramDestroyHook(onGLProgramDestroyed);
  gale::GLProgramStateCache::setGLProgramStateCreateHook(onGLProgramStateCreated);
  gale::GLProgramStateCache::setGLProgramStateDestroyHook(onGLProgramStateDestroyed);
}

void js_gale_manual_onShaderCacheBound(gale::GLProgramCache* cache) {
  if (cache == nullptr) return;
  // What came in before the cache had its object: the default programs, built with the window,
  // and after a restart everything an earlier run added (shared states included).
  cache->notifyAllGLProgramsCreated();
  if (cache == gale::GLProgramCache::getInstance()) {
    gale::GLProgramStateCache::getInstance()->notifyAllGLProgramStatesCreated();
  }
}
