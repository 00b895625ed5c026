#pragma once

// Scheduling from script, and node life-cycle events to script.
//
// The engine's scheduler keys its registrations by an opaque target and a string key, and calls
// native functions. Script schedules script functions on script objects. This unit bridges the
// two: a script object used as a schedule target carries a numeric target id ("__seScheTargetId",
// the engine-side target), a scheduled function a numeric callback id ("__seScheFuncId"), and
// every registration gets a key of its own ("__node_schedule_key:N"). Process-wide tables record
// what script has scheduled, so script can unschedule, query and pause by function, key or
// target; the engine-side functions carry notifiers that remove their records when the engine
// drops a registration (last repeat done, unscheduled, scheduler gone).
//
// Life of the records:
//   - a target object that has no native (a plain script object handed to ge.Scheduler) is
//     rooted while it has a record or an update entry, and unrooted when its last one goes;
//   - at the script engine's cleanup (and so at every restart) every engine registration made
//     from script is unscheduled and both tables are emptied: no callback of a dead virtual
//     machine can run. Ids and keys keep counting across restarts.
//
// Main thread only; no locks.

#include <cstddef>
#include <cstdint>

namespace se {
class Object;
}

namespace gale {
class Node;
}

// Registration entry 4: adds the sixteen scheduling and life-cycle functions to ge.Node's
// prototype and the sixteen scheduling functions to ge.Scheduler's (both made by entry 3),
// installs the node-event callback through the setter below and the cleanup hook. Always true.
bool js_node_register_all(se::Object* global);

// The node-event callback: offers a node's life-cycle step (0 onEnter, 1 onExit,
// 2 onEnterTransitionDidFinish, 3 onExitTransitionDidStart, 4 cleanup) to a script override of
// that member on the node's script object, then resumes (0), pauses (1) or unschedules (4) the
// node's script schedules. True when a script override was called and succeeded: the engine
// then leaves the native work to the override (which reaches it through _super).
bool dispatchNodeEventToScript(gale::Node* node, int action);

// Where the node-event callback goes: the start-up sets the host's setter before the engine
// starts (ScriptHost::setNodeEventCallback); without one, node events do not reach script.
using NodeEventCallback = bool (*)(gale::Node* node, int action);
using NodeEventCallbackSetter = bool (*)(NodeEventCallback callback);
void setNodeEventCallbackSetter(NodeEventCallbackSetter setter);

// Unschedules every engine registration made from script and empties the tables (unrooting the
// rooted targets). The cleanup hook; safe to call at any time between frames.
void unscheduleAllScriptSchedules();

// What the tables hold, for tests and diagnostics.
struct ScriptScheduleCounts {
  std::size_t scheduleTargets = 0;    // target ids with at least one timed-callback record
  std::size_t scheduleRecords = 0;    // timed-callback records
  std::size_t updateEntries = 0;      // per-frame update entries
  std::size_t rootedTargets = 0;      // plain script objects rooted as targets
  std::size_t liveRegistrations = 0;  // engine registrations made from script, still alive
};
ScriptScheduleCounts scriptScheduleCounts();
