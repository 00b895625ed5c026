#include "bindings/manual/jsb_action_keep.h"

#include <unordered_map>
#include <utility>
#include <vector>

#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_node_keep.h"
#include "bindings/manual/jsb_template.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionManager.h"

namespace jsb {
namespace {

// ScriptCalls alive: while there are none (most games, most of the time) no action tree is
// walked.
size_t g_liveCalls = 0;

// Calls keep(call) for every ScriptCall in the tree of `action`.
template <typename Keep>
void forEachCall(gale::Action* action, Keep& keep) {
  if (auto* callFunc = dynamic_cast<gale::CallFuncN*>(action)) {
    if (const auto* call = callFunc->getFunctionN().target<ScriptCall>()) keep(*call);
    return;
  }
  action->visitChildren(
      [](gale::Action* child, void* context) { forEachCall(child, *static_cast<Keep*>(context)); },
      &keep);
}

// What the target node's object keeps for one running action (each object with one reference
// of ours).
struct RunningKeep {
  se::Object* nodeObject = nullptr;
  std::vector<se::Object*> kept;
};

void giveBack(const RunningKeep& keep, bool releaseLinks) {
  for (se::Object* object : keep.kept) {
    if (releaseLinks) releaseForNode(keep.nodeObject, object);
    object->decRef();
  }
  keep.nodeObject->decRef();
}

class KeepObserver final : public gale::ActionObserver {
 public:
  bool actionStarting(gale::Action* action, gale::Node* target) override {
    if (g_liveCalls == 0 || !_active) return false;
    std::vector<se::Object*> kept;
    auto collect = [&kept](const ScriptCall& call) {
      call.forEachObject([&kept](se::Object* object) { kept.push_back(object); });
    };
    forEachCall(action, collect);
    if (kept.empty()) return false;
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    if (!engine->isValid() || engine->isInCleanup() || engine->inGarbageCollection()) return false;
    v8::HandleScope scope(engine->getIsolate());
    se::Value node;
    if (!native_ptr_to_seval<gale::Node>(target, &node) || !node.isObject()) return false;
    RunningKeep keep{node.toObject(), std::move(kept)};
    keep.nodeObject->incRef();
    for (se::Object* object : keep.kept) {
      object->incRef();
      keepForNode(target, keep.nodeObject, object);
    }
    auto previous = _running.find(action);
    if (previous != _running.end()) {
      giveBack(previous->second, true);
      _running.erase(previous);
    }
    _running.emplace(action, std::move(keep));
    return true;
  }

  void actionLeaving(gale::Action* action, gale::Node* /*target*/) override {
    auto it = _running.find(action);
    if (it == _running.end()) return;
    RunningKeep keep = std::move(it->second);
    _running.erase(it);
    // Safe anywhere (a manager's destructor inside a collection too): links go at the refresh.
    giveBack(keep, true);
  }

  void start() { _active = true; }

  // The engine's cleanup: every link goes with the objects.
  void forget() {
    _active = false;
    std::unordered_map<gale::Action*, RunningKeep> running;
    running.swap(_running);
    for (auto& entry : running) giveBack(entry.second, false);
  }

 private:
  std::unordered_map<gale::Action*, RunningKeep> _running;
  bool _active = false;
};

KeepObserver& observer() {
  static KeepObserver o;
  return o;
}

}  // namespace

ScriptCall::ScriptCall(const se::Value& function, const se::Value& self, const se::Value& data) {
  // Copies without roots: what keeps them is described in the header.
  auto unrooted = [](const se::Value& value, se::Value* out) {
    if (value.isObject())
      out->setObject(value.toObject(), false);
    else
      *out = value;
  };
  unrooted(function, &_function);
  unrooted(self, &_self);
  unrooted(data, &_data);
  ++g_liveCalls;
}

ScriptCall::ScriptCall(const ScriptCall& other)
    : _function(other._function), _self(other._self), _data(other._data) {
  ++g_liveCalls;
}

ScriptCall::~ScriptCall() { --g_liveCalls; }

void ScriptCall::operator()(gale::Node* sender) const {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  engine->flushPendingException();
  if (!engine->isValid() || !_function.isObject()) return;
  v8::HandleScope scope(engine->getIsolate());
  // Held in this scope: making the arguments may collect garbage.
  holdInScope(_function);
  holdInScope(_self);
  holdInScope(_data);
  se::ValueList args(2);
  if (sender != nullptr) native_ptr_to_seval<gale::Node>(sender, &args[0]);
  args[1] = _data;
  _function.toObject()->call(args, _self.isObject() ? _self.toObject() : nullptr);
}

void keepScriptCallsOf(se::Object* owner, gale::Action* action) {
  if (g_liveCalls == 0 || owner == nullptr || action == nullptr) return;
  auto keep = [owner](const ScriptCall& call) {
    call.forEachObject([owner](se::Object* object) { keepWithObject(owner, object); });
  };
  forEachCall(action, keep);
}

void installActionKeeps() {
  observer().start();
  gale::ActionObserver::install(&observer());
  se::ScriptEngine::getInstance()->addBeforeCleanupHook([] { observer().forget(); });
}

}  // namespace jsb
