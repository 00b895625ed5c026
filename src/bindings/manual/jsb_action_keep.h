#pragma once

// What keeps the script functions of actions alive (ge.CallFunc's function, its `this` and data).
//
// Such a function usually reaches back what holds the action (a layer that stores its sequence in
// a property and whose method the sequence calls), and the action's native side holds the
// function: a root held as long as the action lives would keep the layer, and the scene around
// it, for good. So nothing is rooted; the function is reachable for the collector from:
//   - the script object of every action whose tree holds the call (the ge.CallFunc itself, a
//     sequence, repeat, ease or speed around it, a clone or reverse made of it): linked when the
//     object is made for an action already built, and when script hands actions to a
//     composite's initialiser (keepCallsOfChildren);
//   - the target node of an action that a manager runs with the call in its tree: its script
//     object keeps the values through jsb_node_keep while the action runs (rooted while the node
//     is shown), so a running sequence that no variable holds still calls its function; the
//     link goes when the action leaves the manager.
//
// Main thread only.

#include <type_traits>

#include "bindings/jsbridge/v8/se.h"
#include "engine/base/Vector.h"

namespace gale {
class Action;
class Node;
}  // namespace gale

namespace jsb {

struct ReportSite;

// What a ge.CallFunc calls: its function, with `self` as receiver and (sender, data) as
// arguments. Holds the values without roots (see above); copies (the engine's clones) share them.
class ScriptCall {
 public:
  ScriptCall(const se::Value& function, const se::Value& self, const se::Value& data);
  ScriptCall(const ScriptCall& other);
  ScriptCall& operator=(const ScriptCall&) = delete;
  ~ScriptCall();

  void operator()(gale::Node* sender) const;

  // Calls keep(object) for the function, `this` and data when they are objects.
  template <typename Keep>
  void forEachObject(Keep keep) const {
    for (const se::Value* value : {&_function, &_self, &_data})
      if (value->isObject()) keep(value->toObject());
  }

 private:
  se::Value _function;
  se::Value _self;
  se::Value _data;
};

// `owner` keeps the values of every ScriptCall in the tree of `action` (itself included).
void keepScriptCallsOf(se::Object* owner, gale::Action* action);

template <typename T>
struct IsEngineVector : std::false_type {};
template <typename T>
struct IsEngineVector<gale::Vector<T>> : std::true_type {};

// The check of the generated composite initialisers and inner-action setters: the receiver's
// script object keeps the calls of the actions handed to it. Never refuses.
template <typename Native, typename... Args>
bool keepCallsOfChildren(se::CallState& s, const ReportSite& /*site*/, Native* /*cobj*/,
                         const Args&... args) {
  se::Object* owner = s.thisObject();
  auto keep = [owner](const auto& arg) {
    using Arg = std::decay_t<decltype(arg)>;
    if constexpr (std::is_pointer<Arg>::value) {
      if constexpr (std::is_convertible<Arg, gale::Action*>::value) keepScriptCallsOf(owner, arg);
    } else if constexpr (IsEngineVector<Arg>::value) {
      for (auto* action : arg) keepScriptCallsOf(owner, action);
    }
  };
  (keep(args), ...);
  return true;
}

// Installs the action managers' observer (registration); the engine's cleanup lets every link
// go.
void installActionKeeps();

}  // namespace jsb
