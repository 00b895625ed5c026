/*
 * Connects script-side schedules and node life-cycle events to the engine's scheduler. Each
 * schedulable script object gets a numeric id stored as a property on itself, and that id, cast to
 * a pointer, is the target the engine sees. Tables under the ids hold references to the script
 * objects, while the function given to the engine carries a notifier whose destructor clears the
 * matching table entry when the engine drops it. Script calls pass through a checked entry and a
 * binding body into shared operations, which change the tables before telling the engine, so that
 * a notifier running late finds nothing left to undo. Node targets are kept through the node-keep
 * helpers and other targets are rooted while they have schedules. Registration also adds a
 * before-cleanup hook that empties the scheduler and the tables while the script engine is still
 * up.
 */
#include "bindings/manual/jsb_node.h"

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_node_keep.h"
#include "bindings/manual/jsb_template.h"
#include "engine/2d/Node.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/base/ScriptSupport.h"
#include "engine/base/SlotPool.h"

namespace {

// ---- Message lines ------------------------------------------------------------------------
// The number inside each report is fixed: it is part of the message.

// ge.Node
constexpr int kNodeScheduleIntervalLine = 632;
constexpr int kNodeScheduleRepeatLine = 638;
constexpr int kNodeScheduleDelayLine = 644;
constexpr int kNodeScheduleCountLine = 650;
constexpr int kNodeScheduleInvokeLine = 653;
constexpr int kNodeScheduleOnceDelayLine = 678;
constexpr int kNodeScheduleOnceInvokeLine = 683;
constexpr int kNodeScheduleUpdateInvokeLine = 787;
constexpr int kNodeUpdatePriorityLine = 810;
constexpr int kNodeUpdatePriorityCountLine = 814;
constexpr int kNodeUpdatePriorityInvokeLine = 817;
constexpr int kNodeUnscheduleUpdateCountLine = 829;
constexpr int kNodeUnscheduleUpdateInvokeLine = 832;
constexpr int kNodeUnscheduleCountLine = 903;
constexpr int kNodeUnscheduleInvokeLine = 907;
constexpr int kNodeIsScheduledCountLine = 963;
constexpr int kNodeIsScheduledInvokeLine = 966;
constexpr int kNodeUnscheduleAllCountLine = 995;
constexpr int kNodeUnscheduleAllInvokeLine = 998;
constexpr int kNodeContentSizeLine = 1064;
constexpr int kNodeContentSizeCountLine = 1077;
constexpr int kNodeContentSizeInvokeLine = 1080;
constexpr int kNodeAnchorPointLine = 1092;
constexpr int kNodeAnchorPointCountLine = 1106;
constexpr int kNodeAnchorPointInvokeLine = 1109;
constexpr int kNodePositionLine = 1121;
constexpr int kNodePositionCountLine = 1135;
constexpr int kNodePositionInvokeLine = 1138;

// ge.Scheduler
constexpr int kSchedulerUpdatePriorityLine = 1158;
constexpr int kSchedulerUpdatePausedLine = 1164;
constexpr int kSchedulerUpdateCountLine = 1172;
constexpr int kSchedulerUpdateInvokeLine = 1175;
constexpr int kSchedulerUnscheduleUpdateCountLine = 1189;
constexpr int kSchedulerUnscheduleUpdateInvokeLine = 1192;
constexpr int kSchedulerScheduleIntervalLine = 1235;
constexpr int kSchedulerScheduleRepeatLine = 1248;
constexpr int kSchedulerScheduleDelayLine = 1255;
constexpr int kSchedulerSchedulePausedLine = 1262;
constexpr int kSchedulerScheduleCountLine = 1274;
constexpr int kSchedulerScheduleInvokeLine = 1277;
constexpr int kSchedulerUnscheduleCountLine = 1311;
constexpr int kSchedulerUnscheduleInvokeLine = 1314;
constexpr int kSchedulerUnscheduleAllForTargetCountLine = 1328;
constexpr int kSchedulerUnscheduleAllForTargetInvokeLine = 1331;
constexpr int kSchedulerUnscheduleAllCountLine = 1348;
constexpr int kSchedulerUnscheduleAllInvokeLine = 1351;
constexpr int kSchedulerMinPriorityLine = 1363;
constexpr int kSchedulerMinPriorityCountLine = 1373;
constexpr int kSchedulerMinPriorityInvokeLine = 1376;
constexpr int kSchedulerIsScheduledCountLine = 1392;
constexpr int kSchedulerIsScheduledInvokeLine = 1395;
constexpr int kSchedulerPauseTargetCountLine = 1418;
constexpr int kSchedulerPauseTargetInvokeLine = 1421;
constexpr int kSchedulerResumeTargetCountLine = 1444;
constexpr int kSchedulerResumeTargetInvokeLine = 1447;
constexpr int kSchedulerIsTargetPausedCountLine = 1473;
constexpr int kSchedulerIsTargetPausedInvokeLine = 1476;
constexpr int kSchedulerPauseAllCountLine = 1518;
constexpr int kSchedulerPauseAllInvokeLine = 1521;
constexpr int kSchedulerPauseAllMinPriorityLine = 1532;
constexpr int kSchedulerPauseAllMinPriorityCountLine = 1541;
constexpr int kSchedulerPauseAllMinPriorityInvokeLine = 1544;

// The debug line of an unschedule that finds nothing.
constexpr int kNotFoundLine = 886;

// Ids live as ordinary properties on the script objects. No table maps an object to its id, so
// these properties are the only way from an object passed by script back to its records.
constexpr const char* kTargetIdProperty = "__seScheTargetId";
constexpr const char* kFuncIdProperty = "__seScheFuncId";
constexpr const char* kConvertingInterval = "Converting 'interval' argument failed";
constexpr const char* kConvertingDelay = "Converting 'delay' argument failed";
constexpr const char* kErrorProcessingArguments = "Error processing arguments";
// The repeat count used when script gives none.
constexpr unsigned kRepeatForever = gale::Scheduler::kRepeatForever;

// ---- Reports ------------------------------------------------------------------------------

// A failed conversion: the site, then the text (through the engine's log).
void reportAt(int line, const char* function, const char* text) {
  jsb::reportDetail(SE_SOURCE_PATH, line, function, text);
}

// For calls that take an exact number of arguments. The count is cast because the format reads an
// int, while size() gives a size_t.
void reportWrongCount(int line, size_t argc, int expected) {
  SE_LOGE_AT(line, "wrong number of arguments: %d, was expecting %d\n", static_cast<int>(argc),
             expected);
}

// For calls that take a minimum: the expectation is text, so it can read ">=1" or ">=3".
void reportTooFew(int line, size_t argc, const char* expected) {
  SE_LOGE_AT(line, "wrong number of arguments: %d, expected: %s\n", static_cast<int>(argc),
             expected);
}

// A target or callback of the wrong kind (the template's argument report, at its own site).
#define JSB_NODE_REPORT_BAD_OBJECT(name) \
  ::jsb::reportFunction(SE_SOURCE_PATH, __LINE__, name, " : Error processing arguments")

// ---- Tables -------------------------------------------------------------------------------

struct ScheduleRecord {
  se::Object* target = nullptr;  // one reference
  se::Object* func = nullptr;    // one reference
  // The engine's name for this registration, unique per call of scheduleCommon. It also tells a
  // record from its successor for the same function on the same target, and an empty key counts as
  // no registration.
  std::string key;
  // The ids are repeated here so that a copied record can still be traced to its place in the
  // tables after it was erased from them.
  uint32_t targetId = 0;
  uint32_t funcId = 0;
  bool keptByNode = false;  // a node target keeps the function (jsb_node_keep), else rooted
};

// The table's side of a per-frame update. A target has at most one, so the entry is found by
// target id alone and stores no function: "update" is looked up on the target when it runs.
struct ScheduleUpdateEntry {
  // Kept here so that removal by minimum priority can pick entries without asking the engine.
  int32_t priority = 0;
  se::Object* target = nullptr;  // one reference
  bool keptByNode = false;       // as in ScheduleRecord
  // Tells this registration from a later one of the same target: an engine function that is
  // destroyed late (it unscheduled itself while running) must not remove its successor.
  uint64_t serial = 0;
};

using RegistrationKey = std::pair<gale::Scheduler*, uint32_t>;

// All the state shared by the bindings, the notifiers and the cleanup hook. `records` goes from
// target id to function id to record, and an inner map that becomes empty is erased with its
// target, because isScheduleTargetKnown only looks at whether the outer key exists.
struct ScheduleTables {
  std::unordered_map<uint32_t, std::unordered_map<uint32_t, ScheduleRecord>> records;
  std::unordered_map<uint32_t, ScheduleUpdateEntry> updates;
  // Targets rooted while they have schedules; one root and one reference each.
  std::unordered_map<uint32_t, se::Object*> rootedTargets;
  // Engine registrations whose functions are alive, by scheduler and target id.
  std::map<RegistrationKey, uint32_t> live;
  // Ids are handed out by nextId and start at 1, so 0 can stand for "no id". The key counter is
  // used before it is raised, so the first key ends in 0.
  uint32_t targetIdCounter = 0;
  uint32_t funcIdCounter = 0;
  uint32_t keyCounter = 0;
  // Raised before use, so the first serial is 1 and 0 stays free to mean "any entry" in
  // removeScheduleUpdateEntry.
  uint64_t updateSerial = 0;
};

// Never destroyed: engine functions destroyed at exit may still reach it.
ScheduleTables& tables() {
  // Built at the first call and reached through a pointer, so no destructor runs for the maps at
  // process exit.
  static ScheduleTables* instance = new ScheduleTables();
  return *instance;
}

// Set through setNodeEventCallbackSetter and read in js_node_register_all. While it is null,
// registration leaves the node events unconnected.
NodeEventCallbackSetter g_nodeEventCallbackSetter = nullptr;

// Ids start at 1; 0 is never used, also after the counter wraps.
uint32_t nextId(uint32_t* counter) {
  // With the counter at 4294967295 the sum wraps to 0 and is replaced by 1. Zero has to stay
  // unused because scheduleUpdateCommon reads it as "this target has no id yet".
  uint32_t id = *counter + 1;
  if (id == 0) id = 1;
  *counter = id;
  return id;
}

// The engine-side target of a script target: its id, not an address.
void* engineTarget(uint32_t targetId) {
  // Id 7 becomes the pointer value 7. It serves only as a lookup key and must never be
  // dereferenced; pausedTargetsToScript turns it back into an id.
  return reinterpret_cast<void*>(static_cast<uintptr_t>(targetId));
}

// Fails for a null object, a missing property or one that is not a number, and then leaves *id as
// it was. Callers that go on after a failure depend on the value they set beforehand.
bool readId(se::Object* object, const char* property, uint32_t* id) {
  se::Value value;
  if (!object || !object->getProperty(property, &value) || !value.isNumber()) return false;
  *id = value.toUint32();
  return true;
}

// The same for a script value; one that is not an object has no id.
bool readId(const se::Value& value, const char* property, uint32_t* id) {
  return value.isObject() && readId(value.toObject(), property, id);
}

// The object test comes first, because toObject() is meant for object values only.
bool isFunction(const se::Value& value) {
  return value.isObject() && value.toObject()->isFunction();
}

// The pointer leads into the table and dies with the record. A caller that is about to remove the
// record must copy the key out first, as scheduleCommon and unscheduleCommon do.
const ScheduleRecord* findScheduleRecordByFuncId(uint32_t funcId, uint32_t targetId) {
  ScheduleTables& t = tables();
  auto target = t.records.find(targetId);
  if (target == t.records.end()) return nullptr;
  auto record = target->second.find(funcId);
  return record == target->second.end() ? nullptr : &record->second;
}

// The inner map is ordered by function id, so a key is found by walking the target's records; the
// cost grows with the callbacks on that one target. The result has the same short life as that of
// findScheduleRecordByFuncId.
const ScheduleRecord* findScheduleRecordByKey(const std::string& key, uint32_t targetId) {
  ScheduleTables& t = tables();
  auto target = t.records.find(targetId);
  if (target == t.records.end()) return nullptr;
  for (const auto& entry : target->second) {
    if (entry.second.key == key) return &entry.second;
  }
  return nullptr;
}

// True while the target has a timed callback or an update. An id property alone is not enough,
// since it stays on the object after its last schedule is gone.
bool isScheduleTargetKnown(uint32_t targetId) {
  ScheduleTables& t = tables();
  return t.records.count(targetId) != 0 || t.updates.count(targetId) != 0;
}

// A target rooted for its schedules is let go with its last one.
void unrootIfUnscheduled(uint32_t targetId) {
  // Does nothing for a target that was never rooted here, such as a node, or that still has a
  // schedule. The entry leaves the table before the object is let go, so a nested call cannot give
  // back the same root twice.
  ScheduleTables& t = tables();
  auto rooted = t.rootedTargets.find(targetId);
  if (rooted == t.rootedTargets.end() || isScheduleTargetKnown(targetId)) return;
  se::Object* target = rooted->second;
  t.rootedTargets.erase(rooted);
  target->unroot();
  target->decRef();
}

// A target with several schedules is rooted once: emplace refuses a second entry for the id, and
// the early return then skips the extra root and reference. This matches the single release in
// unrootIfUnscheduled.
void rootScheduleTarget(uint32_t targetId, se::Object* target) {
  auto inserted = tables().rootedTargets.emplace(targetId, target);
  if (!inserted.second) return;
  target->root();
  target->incRef();
}

// Gives back what a removed record held. Runs after the record left the table: unlinking calls
// into script, which may schedule or unschedule again.
void releaseRecord(const ScheduleRecord& record, bool releaseKept) {
  // The two references are dropped last, since the steps before still use both objects.
  // `releaseKept` also undoes the keepAlive link from target to function made in scheduleCommon;
  // it is true when script asked for the removal and false when a notifier or the cleanup hook
  // did.
  if (record.keptByNode) jsb::releaseForNode(record.target, record.func);
  if (releaseKept) record.target->releaseKept(record.func);
  record.func->decRef();
  record.target->decRef();
}

// Removes one record, but only if its key still matches. When a function is scheduled again, the
// old notifier may be destroyed after the new record is in place: it comes with key ":3" while the
// record under the same two ids now has ":4", and the new record must stay.
void removeScheduleRecord(const std::string& key, uint32_t funcId, uint32_t targetId,
                          bool releaseKept) {
  ScheduleTables& t = tables();
  auto target = t.records.find(targetId);
  if (target == t.records.end()) return;
  auto found = target->second.find(funcId);
  if (found != target->second.end() && found->second.key == key) {
    // Copied because erasing destroys the stored record, and the release has to come after the
    // erase.
    const ScheduleRecord record = found->second;
    target->second.erase(found);
    // An empty inner map left behind would make the target look scheduled, and its root would
    // never be given back.
    if (target->second.empty()) t.records.erase(target);
    releaseRecord(record, releaseKept);
    // Last, because the test for remaining schedules is only right once this record is out of the
    // table.
    unrootIfUnscheduled(targetId);
  }
}

// Drops the timed callbacks of one target in a single step. The whole target leaves the table
// before anything is released, so script that runs during a release sees it without callbacks. A
// per-frame update is not touched and keeps the target rooted until it goes too.
void removeScheduleRecordsOfTarget(uint32_t targetId, bool releaseKept) {
  ScheduleTables& t = tables();
  auto target = t.records.find(targetId);
  if (target == t.records.end()) return;
  std::vector<ScheduleRecord> records;
  for (auto& entry : target->second) records.push_back(entry.second);
  t.records.erase(target);
  for (const ScheduleRecord& record : records) releaseRecord(record, releaseKept);
  unrootIfUnscheduled(targetId);
}

// Empties the table for every target at once, working from copies so that no iterator is live
// while objects are released.
void removeAllScheduleRecords(bool releaseKept) {
  ScheduleTables& t = tables();
  std::vector<ScheduleRecord> records;
  for (auto& target : t.records) {
    for (auto& entry : target.second) records.push_back(entry.second);
  }
  t.records.clear();
  for (const ScheduleRecord& record : records) releaseRecord(record, releaseKept);
  // Runs after all releases and uses only the stored id. When a target had several records, the
  // first call lets its root go and the later ones find no entry.
  for (const ScheduleRecord& record : records) unrootIfUnscheduled(record.targetId);
}

// serial 0: whatever entry the target has.
void removeScheduleUpdateEntry(uint32_t targetId, uint64_t serial = 0) {
  // A serial that differs from the stored one means a later registration took the entry over, so
  // nothing is removed. Example: update 1 is replaced by update 2, then the function of update 1
  // is destroyed and asks for serial 1; the entry holds 2 and stays.
  ScheduleTables& t = tables();
  auto entry = t.updates.find(targetId);
  if (entry == t.updates.end() || (serial != 0 && entry->second.serial != serial)) return;
  // Read out before the erase, because the reference is dropped after the entry is gone.
  se::Object* target = entry->second.target;
  if (entry->second.keptByNode) jsb::releaseForNode(target, nullptr);
  t.updates.erase(entry);
  target->decRef();
  unrootIfUnscheduled(targetId);
}

// Removes the update entries whose priority is at least minPriority.
void removeScheduleUpdateEntries(int32_t minPriority) {
  // The ids are gathered first, since each removal erases from the map being walked. INT32_MIN as
  // the limit matches every priority and so clears the table.
  std::vector<uint32_t> ids;
  for (const auto& entry : tables().updates) {
    if (entry.second.priority >= minPriority) ids.push_back(entry.first);
  }
  for (uint32_t id : ids) removeScheduleUpdateEntry(id);
}

// ---- Engine-side functions ----------------------------------------------------------------

// Runs `work` where script objects may be touched: a handle scope when the engine runs.
template <typename Work>
void withScriptScope(Work&& work) {
  // Notifiers are destroyed whenever the engine lets go of a function, also outside any script
  // call, so no handle scope can be taken for granted. With the script engine down there is no
  // scope to open, yet the work still runs, so that the tables do not keep stale entries.
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  engine->flushPendingException();
  if (!engine->isValid()) {
    work();
    return;
  }
  v8::HandleScope scope(engine->getIsolate());
  work();
}

// One engine registration made from script, counted while its function lives.
class LiveRegistration {
 public:
  // Several registrations of one target on one scheduler share a key, which is why a count is
  // held: two timed callbacks and an update give 3, and the key goes when the third is destroyed.
  // unscheduleAllScriptSchedules reads these keys to learn which schedulers still hold script
  // functions.
  LiveRegistration(gale::Scheduler* scheduler, uint32_t targetId) : _key(scheduler, targetId) {
    ++tables().live[_key];
  }
  ~LiveRegistration() {
    auto& live = tables().live;
    auto entry = live.find(_key);
    // The entry is erased at zero, so the keys present are exactly those with something alive.
    if (entry != live.end() && --entry->second == 0) live.erase(entry);
  }
  // A copy would lower the count a second time when destroyed.
  LiveRegistration(const LiveRegistration&) = delete;
  LiveRegistration& operator=(const LiveRegistration&) = delete;

 protected:
  gale::Scheduler* scheduler() const { return _key.first; }

 private:
  // Private, and hidden in UnscheduleNotifier by a member of the same name: there `_key` is the
  // text key of the callback, not this pair.
  RegistrationKey _key;
};

// Removes the record of a timed callback when the engine destroys its function.
class UnscheduleNotifier : LiveRegistration {
 public:
  // One notifier is shared by all copies of a callback, so the destructor runs once, when the last
  // copy is gone. The key and ids are held by value and do not depend on the record still being
  // there.
  UnscheduleNotifier(gale::Scheduler* scheduler, std::string key, uint32_t funcId,
                     uint32_t targetId)
      : LiveRegistration(scheduler, targetId),
        _key(std::move(key)),
        _funcId(funcId),
        _targetId(targetId) {}
  // The body runs before the base destructor, so the registration still counts as live while its
  // record is removed. If script unscheduled the callback, the record is already gone and this
  // finds nothing. Passing false leaves the target's link to the function alone.
  ~UnscheduleNotifier() {
    withScriptScope([this] { removeScheduleRecord(_key, _funcId, _targetId, false); });
  }
  // The target's object was collected: nothing is left to call.
  void unscheduleCollected() const { scheduler()->unschedule(_key, engineTarget(_targetId)); }

 private:
  std::string _key;
  uint32_t _funcId;
  uint32_t _targetId;
};

// Removes the update entry of a per-frame update when the engine destroys its function.
class UnscheduleUpdateNotifier : LiveRegistration {
 public:
  // The serial is the one written into the update entry by the same scheduleUpdateCommon call,
  // which ties this notifier to that entry and to no later one.
  UnscheduleUpdateNotifier(gale::Scheduler* scheduler, uint32_t targetId, uint64_t serial)
      : LiveRegistration(scheduler, targetId), _targetId(targetId), _serial(serial) {}
  // Harmless after a replacement or an explicit unschedule: the serial no longer matches, or there
  // is no entry.
  ~UnscheduleUpdateNotifier() {
    withScriptScope([this] { removeScheduleUpdateEntry(_targetId, _serial); });
  }
  // Goes to the engine only; the entry follows when the engine destroys the function and with it
  // this notifier.
  void unscheduleCollected() const { scheduler()->unscheduleUpdate(engineTarget(_targetId)); }

 private:
  uint32_t _targetId;
  uint64_t _serial;
};

// Calls `function` with `receiver` as this and the frame time. The target is rooted while it
// has schedules; a local holds it for the call all the same.
void callWithDeltaTime(se::Object* function, se::Object* receiver, float dt) {
  // Calls that cannot be made are dropped quietly: with the script engine down, or with a receiver
  // whose object was collected, the frame simply passes.
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  engine->flushPendingException();
  if (!engine->isValid()) return;
  v8::HandleScope scope(engine->getIsolate());
  // The local handle keeps the receiver from being collected until the scope closes, even if the
  // callback unschedules itself and so gives up the last root.
  const v8::Local<v8::Object> pinned = receiver->v8Object();
  if (pinned.IsEmpty()) return;  // collected: the registration has nothing to call on
  se::ValueList args;
  // Script numbers are doubles, so the frame time is widened.
  args.emplace_back(static_cast<double>(dt));
  function->call(args, receiver, nullptr);
}

// The timed callback handed to the engine. Its copies live in pooled pages (as the engine's
// entries do): each frame reads every one of them.
struct ScheduleCallbackToScript : gale::PooledAllocation<ScheduleCallbackToScript> {
  // Made by heldValue: rooted for ordinary targets, only referenced for nodes. In the second case
  // the script object can be collected while this callback still sits in the engine, which is why
  // the call operator checks for it.
  se::Value target;
  se::Value func;
  // Shared between the copies the engine makes. The record is removed when the last copy goes, not
  // when the first one does.
  std::shared_ptr<UnscheduleNotifier> notifier;
  const char* name;  // the binding that made it

  void operator()(float dt) const {
    // A node's object (which holds its schedules only while the node is shown) was collected.
    if (target.toObject()->isReleased()) {
      // Asks the scheduler to drop this very callback, so nothing of it is used afterwards.
      notifier->unscheduleCollected();
      return;
    }
    callWithDeltaTime(func.toObject(), target.toObject(), dt);
  }
};

// The per-frame update handed to the engine: the target's "update", looked up every frame
// (by the engine's update trampoline, in optimised script). Pooled like the timed callback.
struct ScheduleUpdateToScript : gale::PooledAllocation<ScheduleUpdateToScript> {
  // Held as in ScheduleCallbackToScript. No function is stored, so replacing "update" on the
  // object takes effect at the next frame without scheduling again.
  se::Value target;
  std::shared_ptr<UnscheduleUpdateNotifier> notifier;

  // Works on the handle directly, without callWithDeltaTime: an empty handle shows that the object
  // was collected, and the update is then unscheduled for good.
  void operator()(float dt) const {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    if (!engine->isValid()) return;
    v8::HandleScope scope(engine->getIsolate());
    const v8::Local<v8::Object> pinned = target.toObject()->v8Object();  // see callWithDeltaTime
    if (pinned.IsEmpty()) {
      notifier->unscheduleCollected();
      return;
    }
    engine->callUpdate(pinned, static_cast<double>(dt), target.toObject());
  }
};

// ---- Shared operations --------------------------------------------------------------------

// The node bound to a schedule target, or null for any other object. A node's schedules are
// kept by the node's script object, rooted only while the node is shown (jsb_node_keep): its
// functions usually reach the node, and a root would keep every scene left behind.
gale::Node* nodeOfTarget(se::Object* target) {
  // The private data is an untyped pointer, so the class is checked before the cast: the node
  // class itself or one derived from it. Without a script class, or before the node class is
  // registered, the object counts as an ordinary target and is rooted instead.
  const se::ScriptClass* cls = target->scriptClass();
  if (!cls || !js_gale_Node_class ||
      (cls != js_gale_Node_class && !cls->derivesFrom(js_gale_Node_class)))
    return nullptr;
  return static_cast<gale::Node*>(target->getPrivateData());
}

// A value for the engine's function: rooted, or (for what a node keeps) only referenced.
se::Value heldValue(se::Object* object, bool rooted) { return se::Value(object, rooted); }

// Shared by the node and scheduler bindings. It replaces an earlier registration of the same pair,
// gives both objects ids, files the record, keeps or roots the target and only then hands the
// callback to the engine. Both values must be objects, which callers check. False means an id
// could not be stored, and no record has been made at that point.
bool scheduleCommon(gale::Scheduler* scheduler, const se::Value& target, const se::Value& func,
                    float interval, uint32_t repeat, float delay, bool paused, const char* name) {
  ScheduleTables& t = tables();
  se::Object* targetObject = target.toObject();
  se::Object* funcObject = func.toObject();
  uint32_t targetId = 0;
  uint32_t funcId = 0;
  const bool hasTargetId = readId(targetObject, kTargetIdProperty, &targetId);
  const bool hasFuncId = readId(funcObject, kFuncIdProperty, &funcId);
  // The same function on the same target again: the new registration replaces the old one.
  if (hasTargetId && hasFuncId) {
    // Example: function 5 on target 2 is scheduled under key ":8" and comes again. The record and
    // registration of ":8" are removed, and the rest of the method files the pair anew under a
    // fresh key with the new interval, repeat and delay.
    const ScheduleRecord* earlier = findScheduleRecordByFuncId(funcId, targetId);
    if (earlier && !earlier->key.empty()) {
      // A copy, because `earlier` points into the record that the next line destroys.
      const std::string key = earlier->key;
      removeScheduleRecord(key, funcId, targetId, true);
      // After the table removal, so the notifier destroyed by this call finds no record with its
      // key.
      scheduler->unschedule(key, engineTarget(targetId));
    }
  }
  // An object that refuses its id (a Proxy whose trap throws, say) cannot be found again, so
  // it is not scheduled.
  if (!hasTargetId) {
    // The id is written to the object before the tables are touched, so a refusal leaves nothing
    // to roll back. The number taken from the counter is then skipped, which does no harm.
    targetId = nextId(&t.targetIdCounter);
    if (!targetObject->setProperty(kTargetIdProperty, se::Value(targetId))) return false;
  }
  if (!hasFuncId) {
    funcId = nextId(&t.funcIdCounter);
    // At this point the target may already carry a new id. Without a record it still counts as
    // unknown, and a later call reuses that id.
    if (!funcObject->setProperty(kFuncIdProperty, se::Value(funcId))) return false;
  }
  // Linked after the replaced record let go of its link.
  targetObject->keepAlive(funcObject);
  // The text before the number has 20 characters and a 32-bit number at most 10 digits, so with
  // the terminator 31 bytes are enough.
  char key[64];
  std::snprintf(key, sizeof key, "__node_schedule_key:%u", t.keyCounter++);

  // Creates an empty record if there is none; a null target tells that case from a record still in
  // place.
  ScheduleRecord& record = t.records[targetId][funcId];
  if (record.target) releaseRecord(record, false);  // a record the engine never dropped
  gale::Node* node = nodeOfTarget(targetObject);
  // The record stores plain pointers, and the two incRef calls after it take the references that
  // releaseRecord gives back. `keptByNode` remembers which way of holding was chosen, so that the
  // release undoes the same one.
  record = ScheduleRecord{targetObject, funcObject, key, targetId, funcId, node != nullptr};
  targetObject->incRef();
  funcObject->incRef();
  // Created once the record is in place. From here on, dropping the last copy of the notifier
  // removes the record.
  auto notifier = std::make_shared<UnscheduleNotifier>(scheduler, key, funcId, targetId);
  // A node's objects are tied to the node through the keep helpers; any other target is rooted
  // once for all its schedules.
  if (node)
    jsb::keepForNode(node, targetObject, funcObject);
  else
    rootScheduleTarget(targetId, targetObject);
  // The empty braces initialise the pooled-allocation base of the aggregate. The local notifier
  // goes away on return, so if the scheduler kept no copy of the callback, the record is removed
  // again right here.
  scheduler->schedule(
      ScheduleCallbackToScript{
          {}, heldValue(targetObject, !node), heldValue(funcObject, !node), notifier, name},
      engineTarget(targetId), interval, repeat, delay, paused, key);
  return true;
}

// Returns true only if there was an update to remove. `outId`, when given, receives the target's
// id, or 0 if it has none; scheduleUpdateCommon uses that to decide whether to assign one.
bool unscheduleUpdateCommon(gale::Scheduler* scheduler, se::Object* target, uint32_t* outId) {
  uint32_t targetId = 0;
  if (!readId(target, kTargetIdProperty, &targetId)) {
    if (outId) *outId = 0;
    return false;
  }
  if (outId) *outId = targetId;
  // With no entry the engine is not asked at all.
  if (tables().updates.count(targetId) == 0) return false;
  // Table first, then engine, as in scheduleCommon: the notifier destroyed by the second call then
  // has nothing to remove.
  removeScheduleUpdateEntry(targetId);
  scheduler->unscheduleUpdate(engineTarget(targetId));
  return true;
}

// Starts or replaces the per-frame update of a target. The old one is always taken down first, so
// a repeated call with another priority leaves one update running with the new priority. False
// means the target refused its id.
bool scheduleUpdateCommon(gale::Scheduler* scheduler, const se::Value& target, int32_t priority,
                          bool paused) {
  ScheduleTables& t = tables();
  se::Object* targetObject = target.toObject();
  uint32_t targetId = 0;
  unscheduleUpdateCommon(scheduler, targetObject, &targetId);
  // Zero comes from unscheduleUpdateCommon and means the target has no id yet.
  if (targetId == 0) {
    targetId = nextId(&t.targetIdCounter);
    if (!targetObject->setProperty(kTargetIdProperty, se::Value(targetId))) return false;
  }
  removeScheduleUpdateEntry(targetId);  // one left on another scheduler
  // Entry and notifier get the same serial, so only this registration's function can remove this
  // entry.
  const uint64_t serial = ++t.updateSerial;
  gale::Node* node = nodeOfTarget(targetObject);
  // Stored as a plain pointer; the incRef that follows takes the entry's reference.
  t.updates[targetId] = ScheduleUpdateEntry{priority, targetObject, node != nullptr, serial};
  targetObject->incRef();
  // A null function tells the keep helper that this is the update and not a timed callback;
  // removeScheduleUpdateEntry releases it the same way.
  if (node)
    jsb::keepForNode(node, targetObject, nullptr);
  else
    rootScheduleTarget(targetId, targetObject);
  // Made after the entry exists, and before the engine gets its copy of the function.
  auto notifier = std::make_shared<UnscheduleUpdateNotifier>(scheduler, targetId, serial);
  scheduler->schedulePerFrame(ScheduleUpdateToScript{{}, heldValue(targetObject, !node), notifier},
                              engineTarget(targetId), priority, paused);
  return true;
}

// Ends one timed callback, named either by its function or by its key. Not finding it counts as
// success, so script may unschedule something that has already ended.
bool unscheduleCommon(gale::Scheduler* scheduler, const se::Value& target,
                      const se::Value& funcOrKey) {
  uint32_t targetId = 0;
  if (!readId(target, kTargetIdProperty, &targetId)) return true;
  const ScheduleRecord* record = nullptr;
  uint32_t funcId = 0;
  // A number or string is compared as text with the stored keys; anything else must carry a
  // function id. A function that was never scheduled has none and ends in the "not found" branch.
  if (funcOrKey.isNumber() || funcOrKey.isString())
    record = findScheduleRecordByKey(funcOrKey.toDisplayString(), targetId);
  else if (readId(funcOrKey, kFuncIdProperty, &funcId))
    record = findScheduleRecordByFuncId(funcId, targetId);
  if (!record || record->key.empty()) {
    se::logDebug("D/jsbridge (%d): WARNING: %s not found\n", kNotFoundLine,
                 "Scheduler_unscheduleCommon");
    return true;
  }
  // Copied out because the record, and the pointer to it, are gone after the next call. The
  // function id passed there is copied as a by-value argument.
  const std::string key = record->key;
  removeScheduleRecord(key, record->funcId, targetId, true);
  scheduler->unschedule(key, engineTarget(targetId));
  return true;
}

// Ends all timed callbacks and the update of one target. A target without an id or without
// schedules is left alone, and the result is true in either case.
bool unscheduleAllForTargetCommon(gale::Scheduler* scheduler, se::Object* target,
                                  bool releaseKept) {
  uint32_t targetId = 0;
  if (!readId(target, kTargetIdProperty, &targetId) || !isScheduleTargetKnown(targetId))
    return true;
  // Both tables are cleared before the engine call, so the notifiers it destroys find nothing. The
  // target is unrooted by whichever of the two removals takes its last schedule.
  removeScheduleRecordsOfTarget(targetId, releaseKept);
  removeScheduleUpdateEntry(targetId);
  scheduler->unscheduleAllForTarget(engineTarget(targetId));
  return true;
}

// A target this unit has no schedules for gives false without asking the engine.
bool isScheduledCommon(gale::Scheduler* scheduler, const se::Value& target,
                       const se::Value& funcOrKey) {
  uint32_t targetId = 0;
  if (!readId(target, kTargetIdProperty, &targetId) || !isScheduleTargetKnown(targetId))
    return false;
  // A key is put to the engine as text, without a look at the records.
  if (funcOrKey.isNumber() || funcOrKey.isString())
    return scheduler->isScheduled(funcOrKey.toDisplayString(), engineTarget(targetId));
  uint32_t funcId = 0;
  if (!readId(funcOrKey, kFuncIdProperty, &funcId)) return false;
  const ScheduleRecord* record = findScheduleRecordByFuncId(funcId, targetId);
  // For a function both sides must agree: there is a record here, and the engine still runs its
  // key.
  return record && !record->key.empty() &&
         scheduler->isScheduled(record->key, engineTarget(targetId));
}

// The known script targets of a set of engine targets, in set order, into a new array as long
// as the set (slots of targets this unit does not know stay empty at the end).
void pausedTargetsToScript(const std::set<void*>& paused, se::Value* out) {
  // Example: a set with ids 5 and 9 and one native address gives an array of length 3, with the
  // two script objects at 0 and 1 and an empty slot at 2.
  ScheduleTables& t = tables();
  se::RootedObjectHolder array(se::Object::createArrayObject(paused.size()));
  if (!array) {
    // If the array cannot be made, script gets undefined instead of a partial list.
    out->setUndefined();
    return;
  }
  uint32_t index = 0;
  for (void* engineKey : paused) {
    const uintptr_t raw = reinterpret_cast<uintptr_t>(engineKey);
    // Ids fit into 32 bits and are never 0, so other values cannot come from engineTarget. An
    // address that happens to be small enough passes this test and is sorted out by the table
    // lookups below.
    if (raw == 0 || raw > UINT32_MAX) continue;  // a native target
    const auto targetId = static_cast<uint32_t>(raw);
    se::Object* target = nullptr;
    auto records = t.records.find(targetId);
    if (records != t.records.end() && !records->second.empty()) {
      // Any record will do, since all records of one target id hold the same object. The update
      // table is asked only when there is no timed callback.
      target = records->second.begin()->second.target;
    } else {
      auto update = t.updates.find(targetId);
      if (update != t.updates.end()) target = update->second.target;
    }
    // The index moves on only for a found target, so the script objects stay together at the
    // front.
    if (target) array->setArrayElement(index++, se::Value(target));
  }
  out->setObject(array.get(), true);
}

// ---- ge.Node ------------------------------------------------------------------------------

gale::Node* nodeOf(se::CallState& s) {
  // Null when the script object has no native node behind it; the macro below turns that into a
  // report and a failed call.
  return static_cast<gale::Node*>(static_cast<gale::Ref*>(s.nativeThis()));
}

// The node's own script object as a schedule target.
se::Value nodeTarget(se::CallState& s) { return se::Value(s.thisObject(), false); }

// The node's scheduler; a node without one is reported.
gale::Scheduler* schedulerOf(gale::Node* node, const char* name) {
  // Callers must stop on null: the report is already made, and returning false marks the script
  // call as failed.
  gale::Scheduler* scheduler = node->getScheduler();
  if (!scheduler)
    jsb::reportFunction(SE_SOURCE_PATH, __LINE__, name, " : the node has no scheduler");
  return scheduler;
}

// Declares `node` in the function that uses it and expects the call state to be named `s`. It may
// return from that function, so it has to stand before any work.
#define JSB_NODE_NATIVE_OR_FAIL(name) \
  gale::Node* node = nodeOf(s);       \
  if (!node) {                        \
    JSB_REPORT_INVALID_NATIVE(name);  \
    return false;                     \
  }

// onEnter and the four other life-cycle members: the native member, which leaves the script
// override out (the override is what called it, through _super).
bool runLifeCycleStep(se::CallState& s, const char* name, void (gale::Node::*step)()) {
  // The flag is set immediately before the native step, and only when a script engine is
  // registered. The step itself runs either way.
  JSB_NODE_NATIVE_OR_FAIL(name)
  if (gale::ScriptEngineProtocol* engine =
          gale::ScriptEngineManager::getInstance()->getScriptEngine())
    engine->setCalledFromScript(true);
  (node->*step)();
  return true;
}

// These five differ only in the member they run and the name used in reports.
bool Node_onEnter(se::CallState& s) {
  return runLifeCycleStep(s, "Node_onEnter", &gale::Node::onEnter);
}
bool Node_onExit(se::CallState& s) {
  return runLifeCycleStep(s, "Node_onExit", &gale::Node::onExit);
}
bool Node_onEnterTransitionDidFinish(se::CallState& s) {
  return runLifeCycleStep(s, "Node_onEnterTransitionDidFinish",
                          &gale::Node::onEnterTransitionDidFinish);
}
bool Node_onExitTransitionDidStart(se::CallState& s) {
  return runLifeCycleStep(s, "Node_onExitTransitionDidStart",
                          &gale::Node::onExitTransitionDidStart);
}
bool Node_cleanup(se::CallState& s) {
  return runLifeCycleStep(s, "Node_cleanup", &gale::Node::cleanup);
}

// Takes the callback and, optionally, interval, repeat and delay. Missing ones default to 0,
// forever and 0, so schedule(f, 0.5, 3) means interval 0.5, repeat 3 and no delay. A value that
// cannot be converted fails the call before anything is scheduled.
bool Node_schedule(se::CallState& s) {
  JSB_NODE_NATIVE_OR_FAIL("Node_schedule")
  const auto& args = s.args();
  if (args.empty()) {
    reportTooFew(kNodeScheduleCountLine, args.size(), ">=1");
    return false;
  }
  if (!isFunction(args[0])) {
    JSB_NODE_REPORT_BAD_OBJECT("Node_schedule");
    return false;
  }
  float interval = 0.0f;
  uint32_t repeat = kRepeatForever;
  float delay = 0.0f;
  if (args.size() > 1 && !seval_to_float(args[1], &interval)) {
    reportAt(kNodeScheduleIntervalLine, "Node_schedule", kConvertingInterval);
    return false;
  }
  if (args.size() > 2 && !seval_to_uint32(args[2], &repeat)) {
    reportAt(kNodeScheduleRepeatLine, "Node_schedule", kConvertingInterval);
    return false;
  }
  if (args.size() > 3 && !seval_to_float(args[3], &delay)) {
    reportAt(kNodeScheduleDelayLine, "Node_schedule", kConvertingDelay);
    return false;
  }
  gale::Scheduler* scheduler = schedulerOf(node, "Node_schedule");
  // A node that is not running gets its callback paused; dispatchNodeEventToScript resumes the
  // target when the node enters.
  return scheduler && scheduleCommon(scheduler, nodeTarget(s), args[0], interval, repeat, delay,
                                     !node->isRunning(), "ge.Node.schedule");
}

// A timed callback with interval 0 and repeat 0, so only the delay matters. It goes through the
// same records, and a callback already scheduled on this node is therefore replaced.
bool Node_scheduleOnce(se::CallState& s) {
  JSB_NODE_NATIVE_OR_FAIL("Node_scheduleOnce")
  const auto& args = s.args();
  if (args.empty() || !isFunction(args[0])) {
    JSB_NODE_REPORT_BAD_OBJECT("Node_scheduleOnce");
    return false;
  }
  float delay = 0.0f;
  if (args.size() > 1 && !seval_to_float(args[1], &delay)) {
    reportAt(kNodeScheduleOnceDelayLine, "Node_scheduleOnce", kConvertingDelay);
    return false;
  }
  gale::Scheduler* scheduler = schedulerOf(node, "Node_scheduleOnce");
  return scheduler && scheduleCommon(scheduler, nodeTarget(s), args[0], 0.0f, 0, delay,
                                     !node->isRunning(), "ge.Node.scheduleOnce");
}

// Priority 0, and no check of the arguments: extra ones are ignored. Like timed callbacks, the
// update starts paused on a node that is not running.
bool Node_scheduleUpdate(se::CallState& s) {
  JSB_NODE_NATIVE_OR_FAIL("Node_scheduleUpdate")
  gale::Scheduler* scheduler = schedulerOf(node, "Node_scheduleUpdate");
  return scheduler && scheduleUpdateCommon(scheduler, nodeTarget(s), 0, !node->isRunning());
}

// Takes exactly one argument. Calling it on a node that already has an update replaces that
// update, which is how a priority is changed.
bool Node_scheduleUpdateWithPriority(se::CallState& s) {
  JSB_NODE_NATIVE_OR_FAIL("Node_scheduleUpdateWithPriority")
  const auto& args = s.args();
  if (args.size() != 1) {
    reportWrongCount(kNodeUpdatePriorityCountLine, args.size(), 1);
    return false;
  }
  int32_t priority = 0;
  if (!seval_to_int32(args[0], &priority)) {
    reportAt(kNodeUpdatePriorityLine, "Node_scheduleUpdateWithPriority",
             "Converting priority failed!");
    return false;
  }
  gale::Scheduler* scheduler = schedulerOf(node, "Node_scheduleUpdateWithPriority");
  return scheduler && scheduleUpdateCommon(scheduler, nodeTarget(s), priority, !node->isRunning());
}

bool Node_unscheduleUpdate(se::CallState& s) {
  JSB_NODE_NATIVE_OR_FAIL("Node_unscheduleUpdate")
  if (!s.args().empty()) {
    reportWrongCount(kNodeUnscheduleUpdateCountLine, s.args().size(), 0);
    return false;
  }
  gale::Scheduler* scheduler = schedulerOf(node, "Node_unscheduleUpdate");
  if (!scheduler) return false;
  // The result is ignored on purpose: a node without an update is no error for script.
  unscheduleUpdateCommon(scheduler, s.thisObject(), nullptr);
  return true;
}

// Takes a function or a key. unscheduleCommon treats an unknown one as done, so only a wrong count
// or a missing scheduler fails the call.
bool Node_unschedule(se::CallState& s) {
  JSB_NODE_NATIVE_OR_FAIL("Node_unschedule")
  if (s.args().size() != 1) {
    reportWrongCount(kNodeUnscheduleCountLine, s.args().size(), 1);
    return false;
  }
  gale::Scheduler* scheduler = schedulerOf(node, "Node_unschedule");
  return scheduler && unscheduleCommon(scheduler, nodeTarget(s), s.args()[0]);
}

// Removes the node's timed callbacks and its update together. The true argument also releases the
// links that keep the functions alive with the node.
bool Node_unscheduleAllCallbacks(se::CallState& s) {
  JSB_NODE_NATIVE_OR_FAIL("Node_unscheduleAllCallbacks")
  if (!s.args().empty()) {
    reportWrongCount(kNodeUnscheduleAllCountLine, s.args().size(), 0);
    return false;
  }
  gale::Scheduler* scheduler = schedulerOf(node, "Node_unscheduleAllCallbacks");
  return scheduler && unscheduleAllForTargetCommon(scheduler, s.thisObject(), true);
}

// The answer goes into the return value; the bool of the binding only says whether the call itself
// was valid. "Not scheduled" is thus a successful call that yields false.
bool Node_isScheduled(se::CallState& s) {
  JSB_NODE_NATIVE_OR_FAIL("Node_isScheduled")
  if (s.args().size() != 1) {
    reportWrongCount(kNodeIsScheduledCountLine, s.args().size(), 1);
    return false;
  }
  gale::Scheduler* scheduler = schedulerOf(node, "Node_isScheduled");
  if (!scheduler) return false;
  s.rval().setBoolean(isScheduledCommon(scheduler, nodeTarget(s), s.args()[0]));
  return true;
}

// setContentSize, setAnchorPoint and setPosition: one object (read with `read`, failing as a
// whole), or two numbers (each read on its own; one that is not a number counts as 0).
template <typename T>
struct PairSetter {
  // Also used as the function name in the report for a missing native node.
  const char* name;
  int conversionLine;
  int countLine;
  // Plain function pointers, so the lambdas in the tables below must not capture anything.
  bool (*read)(const se::Value&, T*);
  void (*fromObject)(gale::Node*, const T&);
  void (*fromNumbers)(gale::Node*, float, float);
};

// The argument count picks the form: one is read as an object, two as numbers, and any other count
// is reported. Node properties change only after the arguments have been read.
template <typename T>
bool setFromObjectOrNumbers(se::CallState& s, const PairSetter<T>& setter) {
  JSB_NODE_NATIVE_OR_FAIL(setter.name)
  const auto& args = s.args();
  if (args.size() == 1) {
    T value;
    if (!setter.read(args[0], &value)) {
      reportAt(setter.conversionLine, setter.name, kErrorProcessingArguments);
      return false;
    }
    setter.fromObject(node, value);
    return true;
  }
  if (args.size() == 2) {
    float a = 0.0f;
    float b = 0.0f;
    // Set back to 0 because a failed conversion may have written something. Example:
    // setPosition("x" object, 20) with an unreadable first value places the node at 0, 20.
    if (!seval_to_float(args[0], &a)) a = 0.0f;
    if (!seval_to_float(args[1], &b)) b = 0.0f;
    setter.fromNumbers(node, a, b);
    return true;
  }
  reportWrongCount(setter.countLine, args.size(), 1);
  return false;
}

const PairSetter<gale::Size> kContentSizeSetter{
    "Node_setContentSize",
    kNodeContentSizeLine,
    kNodeContentSizeCountLine,
    seval_to_Size,
    [](gale::Node* node, const gale::Size& size) { node->setContentSize(size); },
    [](gale::Node* node, float width, float height) {
      node->setContentSize(gale::Size(width, height));
    }};
const PairSetter<gale::Vec2> kAnchorPointSetter{
    "Node_setAnchorPoint",
    kNodeAnchorPointLine,
    kNodeAnchorPointCountLine,
    seval_to_Vec2,
    [](gale::Node* node, const gale::Vec2& point) { node->setAnchorPoint(point); },
    [](gale::Node* node, float x, float y) { node->setAnchorPoint(gale::Vec2(x, y)); }};
const PairSetter<gale::Vec2> kPositionSetter{
    "Node_setPosition",
    kNodePositionLine,
    kNodePositionCountLine,
    seval_to_Vec2,
    [](gale::Node* node, const gale::Vec2& point) { node->setPosition(point); },
    [](gale::Node* node, float x, float y) { node->setPosition(x, y); }};

bool Node_setContentSize(se::CallState& s) { return setFromObjectOrNumbers(s, kContentSizeSetter); }
bool Node_setAnchorPoint(se::CallState& s) { return setFromObjectOrNumbers(s, kAnchorPointSetter); }
bool Node_setPosition(se::CallState& s) { return setFromObjectOrNumbers(s, kPositionSetter); }

// ---- ge.Scheduler -------------------------------------------------------------------------

gale::Scheduler* schedulerOf(se::CallState& s) {
  // The overload for scheduler objects; null when no native object is attached.
  return static_cast<gale::Scheduler*>(static_cast<gale::Ref*>(s.nativeThis()));
}

// Like the node macro: it declares `scheduler`, needs the call state under the name `s`, and
// leaves the function when the native object is missing.
#define JSB_SCHEDULER_NATIVE_OR_FAIL(name)     \
  gale::Scheduler* scheduler = schedulerOf(s); \
  if (!scheduler) {                            \
    JSB_REPORT_INVALID_NATIVE(name);           \
    return false;                              \
  }

// Takes the target, a priority (0 if absent) and a paused flag (false if absent), and is reached
// under two script names. Unlike the node version, whether the update starts paused is up to the
// caller, even when the target is a node.
bool js_gale_Scheduler_scheduleUpdateForTarget(se::CallState& s) {
  constexpr const char* kName = "js_gale_Scheduler_scheduleUpdateForTarget";
  JSB_SCHEDULER_NATIVE_OR_FAIL(kName)
  const auto& args = s.args();
  if (args.empty()) {
    reportTooFew(kSchedulerUpdateCountLine, args.size(), ">=1");
    return false;
  }
  if (!args[0].isObject()) {
    JSB_NODE_REPORT_BAD_OBJECT(kName);
    return false;
  }
  int32_t priority = 0;
  bool paused = false;
  if (args.size() > 1 && !seval_to_int32(args[1], &priority)) {
    reportAt(kSchedulerUpdatePriorityLine, kName, kErrorProcessingArguments);
    return false;
  }
  if (args.size() > 2 && !seval_to_boolean(args[2], &paused)) {
    reportAt(kSchedulerUpdatePausedLine, kName, kErrorProcessingArguments);
    return false;
  }
  return scheduleUpdateCommon(scheduler, args[0], priority, paused);
}

bool js_gale_Scheduler_unscheduleUpdate(se::CallState& s) {
  JSB_SCHEDULER_NATIVE_OR_FAIL("js_gale_Scheduler_unscheduleUpdate")
  const auto& args = s.args();
  if (args.empty()) {
    reportTooFew(kSchedulerUnscheduleUpdateCountLine, args.size(), "1");
    return false;
  }
  // A first argument that is not an object can have no update, so the call succeeds without doing
  // anything.
  if (args[0].isObject()) unscheduleUpdateCommon(scheduler, args[0].toObject(), nullptr);
  return true;
}

// Accepts the callback and the target in either order, then the interval, which is required. The
// rest is repeat, delay and paused, or a single boolean for paused.
bool js_gale_Scheduler_schedule(se::CallState& s) {
  constexpr const char* kName = "js_gale_Scheduler_schedule";
  JSB_SCHEDULER_NATIVE_OR_FAIL(kName)
  const auto& args = s.args();
  if (args.size() < 3) {
    reportTooFew(kSchedulerScheduleCountLine, args.size(), ">=3");
    return false;
  }
  // A function in first place is taken as the callback, even if the second argument is a function
  // too; that one is then the target. Otherwise the second argument has to be the callback.
  const bool callbackFirst = isFunction(args[0]);
  const se::Value& func = callbackFirst ? args[0] : args[1];
  const se::Value& target = callbackFirst ? args[1] : args[0];
  if (!isFunction(func) || !target.isObject()) {
    JSB_NODE_REPORT_BAD_OBJECT(kName);
    return false;
  }
  float interval = 0.0f;
  if (!seval_to_float(args[2], &interval)) {
    reportAt(kSchedulerScheduleIntervalLine, kName, kConvertingInterval);
    return false;
  }
  uint32_t repeat = kRepeatForever;
  float delay = 0.0f;
  bool paused = false;
  // schedule(f, target, 0.5, true) starts paused and repeats forever, while schedule(f, target,
  // 0.5, 3) sets repeat to 3. The short form holds for exactly four arguments; with more, the
  // fourth is read as the repeat count.
  if (args.size() == 4 && args[3].isBoolean()) {
    paused = args[3].toBoolean();
  } else {
    if (args.size() > 3 && !seval_to_uint32(args[3], &repeat)) {
      reportAt(kSchedulerScheduleRepeatLine, kName, kConvertingInterval);
      return false;
    }
    if (args.size() > 4 && !seval_to_float(args[4], &delay)) {
      reportAt(kSchedulerScheduleDelayLine, kName, kConvertingDelay);
      return false;
    }
    if (args.size() > 5 && !seval_to_boolean(args[5], &paused)) {
      reportAt(kSchedulerSchedulePausedLine, kName, "Converting 'isPaused' argument failed");
      return false;
    }
  }
  return scheduleCommon(scheduler, target, func, interval, repeat, delay, paused,
                        "ge.Scheduler.schedule");
}

bool js_gale_Scheduler_unschedule(se::CallState& s) {
  JSB_SCHEDULER_NATIVE_OR_FAIL("js_gale_Scheduler_unschedule")
  const auto& args = s.args();
  if (args.size() < 2) {
    reportTooFew(kSchedulerUnscheduleCountLine, args.size(), ">=2");
    return false;
  }
  // A string or function in first place is the key or callback; anything else there is taken as
  // the target, with the key or callback second.
  const bool keyFirst = args[0].isString() || isFunction(args[0]);
  return unscheduleCommon(scheduler, keyFirst ? args[1] : args[0], keyFirst ? args[0] : args[1]);
}

bool js_gale_Scheduler_unscheduleAllForTarget(se::CallState& s) {
  JSB_SCHEDULER_NATIVE_OR_FAIL("js_gale_Scheduler_unscheduleAllForTarget")
  const auto& args = s.args();
  if (args.size() != 1) {
    reportWrongCount(kSchedulerUnscheduleAllForTargetCountLine, args.size(), 1);
    return false;
  }
  // As with unscheduleUpdate, a value that is not an object is accepted and ignored.
  if (args[0].isObject()) unscheduleAllForTargetCommon(scheduler, args[0].toObject(), true);
  return true;
}

bool js_gale_Scheduler_unscheduleAllCallbacks(se::CallState& s) {
  JSB_SCHEDULER_NATIVE_OR_FAIL("js_gale_Scheduler_unscheduleAllCallbacks")
  if (!s.args().empty()) {
    reportWrongCount(kSchedulerUnscheduleAllCountLine, s.args().size(), 0);
    return false;
  }
  // The tables are emptied before the engine drops its functions, so each notifier destroyed by
  // unscheduleAll finds its record or entry gone.
  removeAllScheduleRecords(true);
  removeScheduleUpdateEntries(INT32_MIN);
  scheduler->unscheduleAll();
  return true;
}

bool js_gale_Scheduler_unscheduleAllCallbacksWithMinPriority(se::CallState& s) {
  constexpr const char* kName = "js_gale_Scheduler_unscheduleAllCallbacksWithMinPriority";
  JSB_SCHEDULER_NATIVE_OR_FAIL(kName)
  const auto& args = s.args();
  if (args.size() != 1) {
    reportWrongCount(kSchedulerMinPriorityCountLine, args.size(), 1);
    return false;
  }
  int32_t minPriority = 0;
  if (!seval_to_int32(args[0], &minPriority)) {
    reportAt(kSchedulerMinPriorityLine, kName, "Converting minPriority failed!");
    return false;
  }
  // Timed callbacks carry no priority, so all their records go whatever the limit is. Updates are
  // filtered: with a limit of 5, an update of priority 5 is removed and one of priority 4 stays.
  removeAllScheduleRecords(true);
  removeScheduleUpdateEntries(minPriority);
  scheduler->unscheduleAllWithMinPriority(minPriority);
  return true;
}

bool js_gale_Scheduler_isScheduled(se::CallState& s) {
  JSB_SCHEDULER_NATIVE_OR_FAIL("js_gale_Scheduler_isScheduled")
  const auto& args = s.args();
  if (args.size() != 2) {
    reportWrongCount(kSchedulerIsScheduledCountLine, args.size(), 2);
    return false;
  }
  // Script passes the callback or key first and the target second; isScheduledCommon takes them
  // the other way round.
  s.rval().setBoolean(isScheduledCommon(scheduler, args[1], args[0]));
  return true;
}

// pauseTarget, resumeTarget and isTargetPaused: one target, acted on when it is known.
struct TargetOperation {
  const char* name;
  int countLine;
  // Runs on a known target; sets the result when the function has one.
  void (*run)(gale::Scheduler*, void* engineTarget, se::Value* result);
  // The result for a target that is not known (undefined: none).
  bool unknownResult;
  // When false, the return value is left untouched and script sees no result.
  bool hasResult;
};

// Wraps the checks around one engine call. The engine is asked only about targets with schedules
// in the tables; for any other value the call succeeds without effect.
bool runTargetOperation(se::CallState& s, const TargetOperation& operation) {
  JSB_SCHEDULER_NATIVE_OR_FAIL(operation.name)
  const auto& args = s.args();
  if (args.size() != 1) {
    reportWrongCount(operation.countLine, args.size(), 1);
    return false;
  }
  // Written before the lookup, so an unknown target already has its answer; `run` overwrites it
  // for a known one.
  if (operation.hasResult) s.rval().setBoolean(operation.unknownResult);
  uint32_t targetId = 0;
  if (readId(args[0], kTargetIdProperty, &targetId) && isScheduleTargetKnown(targetId))
    operation.run(scheduler, engineTarget(targetId), &s.rval());
  return true;
}

const TargetOperation kPauseTarget{
    "js_gale_Scheduler_pauseTarget", kSchedulerPauseTargetCountLine,
    [](gale::Scheduler* scheduler, void* target, se::Value*) { scheduler->pauseTarget(target); },
    false, false};
const TargetOperation kResumeTarget{
    "js_gale_Scheduler_resumeTarget", kSchedulerResumeTargetCountLine,
    [](gale::Scheduler* scheduler, void* target, se::Value*) { scheduler->resumeTarget(target); },
    false, false};
// The only one of the three with a result: a target without schedules is reported as not paused.
const TargetOperation kIsTargetPaused{
    "js_gale_Scheduler_isTargetPaused", kSchedulerIsTargetPausedCountLine,
    [](gale::Scheduler* scheduler, void* target, se::Value* result) {
      result->setBoolean(scheduler->isTargetPaused(target));
    },
    false, true};

bool js_gale_Scheduler_pauseTarget(se::CallState& s) { return runTargetOperation(s, kPauseTarget); }
bool js_gale_Scheduler_resumeTarget(se::CallState& s) {
  return runTargetOperation(s, kResumeTarget);
}
bool js_gale_Scheduler_isTargetPaused(se::CallState& s) {
  return runTargetOperation(s, kIsTargetPaused);
}

bool js_gale_Scheduler_pauseAllTargets(se::CallState& s) {
  JSB_SCHEDULER_NATIVE_OR_FAIL("js_gale_Scheduler_pauseAllTargets")
  if (!s.args().empty()) {
    reportWrongCount(kSchedulerPauseAllCountLine, s.args().size(), 0);
    return false;
  }
  // The returned set lives until the end of this statement, long enough for the conversion to read
  // it.
  pausedTargetsToScript(scheduler->pauseAllTargets(), &s.rval());
  return true;
}

bool js_gale_Scheduler_pauseAllTargetsWithMinPriority(se::CallState& s) {
  constexpr const char* kName = "js_gale_Scheduler_pauseAllTargetsWithMinPriority";
  JSB_SCHEDULER_NATIVE_OR_FAIL(kName)
  const auto& args = s.args();
  if (args.size() != 1) {
    reportWrongCount(kSchedulerPauseAllMinPriorityCountLine, args.size(), 1);
    return false;
  }
  int32_t minPriority = 0;
  if (!seval_to_int32(args[0], &minPriority)) {
    reportAt(kSchedulerPauseAllMinPriorityLine, kName, "Converting 'minPriority' argument failed");
    return false;
  }
  // The limit is applied by the engine; only the targets it reports as paused are turned into
  // script objects.
  pausedTargetsToScript(scheduler->pauseAllTargetsWithMinPriority(minPriority), &s.rval());
  return true;
}

// ---- Entries and registration -------------------------------------------------------------

#define JSB_NODE_ENTRY(body, cls, line)                                \
  void body##_entry(const v8::FunctionCallbackInfo<v8::Value>& info) { \
    jsb::runMethodEntry(info, body, cls, #body, SE_SOURCE_PATH, line); \
  }

// Each use defines a V8 callback named after the body with "_entry" added, which the tables below
// refer to. The life-cycle entries report their own source line, the others a fixed number.
JSB_NODE_ENTRY(Node_onEnter, js_gale_Node_class, __LINE__)
JSB_NODE_ENTRY(Node_onExit, js_gale_Node_class, __LINE__)
JSB_NODE_ENTRY(Node_onEnterTransitionDidFinish, js_gale_Node_class, __LINE__)
JSB_NODE_ENTRY(Node_onExitTransitionDidStart, js_gale_Node_class, __LINE__)
JSB_NODE_ENTRY(Node_cleanup, js_gale_Node_class, __LINE__)
JSB_NODE_ENTRY(Node_schedule, js_gale_Node_class, kNodeScheduleInvokeLine)
JSB_NODE_ENTRY(Node_scheduleOnce, js_gale_Node_class, kNodeScheduleOnceInvokeLine)
JSB_NODE_ENTRY(Node_scheduleUpdateWithPriority, js_gale_Node_class, kNodeUpdatePriorityInvokeLine)
JSB_NODE_ENTRY(Node_scheduleUpdate, js_gale_Node_class, kNodeScheduleUpdateInvokeLine)
JSB_NODE_ENTRY(Node_unscheduleUpdate, js_gale_Node_class, kNodeUnscheduleUpdateInvokeLine)
JSB_NODE_ENTRY(Node_unschedule, js_gale_Node_class, kNodeUnscheduleInvokeLine)
JSB_NODE_ENTRY(Node_unscheduleAllCallbacks, js_gale_Node_class, kNodeUnscheduleAllInvokeLine)
JSB_NODE_ENTRY(Node_isScheduled, js_gale_Node_class, kNodeIsScheduledInvokeLine)
JSB_NODE_ENTRY(Node_setContentSize, js_gale_Node_class, kNodeContentSizeInvokeLine)
JSB_NODE_ENTRY(Node_setAnchorPoint, js_gale_Node_class, kNodeAnchorPointInvokeLine)
JSB_NODE_ENTRY(Node_setPosition, js_gale_Node_class, kNodePositionInvokeLine)

JSB_NODE_ENTRY(js_gale_Scheduler_scheduleUpdateForTarget, js_gale_Scheduler_class,
               kSchedulerUpdateInvokeLine)
JSB_NODE_ENTRY(js_gale_Scheduler_unscheduleUpdate, js_gale_Scheduler_class,
               kSchedulerUnscheduleUpdateInvokeLine)
JSB_NODE_ENTRY(js_gale_Scheduler_schedule, js_gale_Scheduler_class, kSchedulerScheduleInvokeLine)
JSB_NODE_ENTRY(js_gale_Scheduler_unschedule, js_gale_Scheduler_class,
               kSchedulerUnscheduleInvokeLine)
JSB_NODE_ENTRY(js_gale_Scheduler_unscheduleAllForTarget, js_gale_Scheduler_class,
               kSchedulerUnscheduleAllForTargetInvokeLine)
JSB_NODE_ENTRY(js_gale_Scheduler_unscheduleAllCallbacks, js_gale_Scheduler_class,
               kSchedulerUnscheduleAllInvokeLine)
JSB_NODE_ENTRY(js_gale_Scheduler_unscheduleAllCallbacksWithMinPriority, js_gale_Scheduler_class,
               kSchedulerMinPriorityInvokeLine)
JSB_NODE_ENTRY(js_gale_Scheduler_isScheduled, js_gale_Scheduler_class,
               kSchedulerIsScheduledInvokeLine)
JSB_NODE_ENTRY(js_gale_Scheduler_pauseTarget, js_gale_Scheduler_class,
               kSchedulerPauseTargetInvokeLine)
JSB_NODE_ENTRY(js_gale_Scheduler_resumeTarget, js_gale_Scheduler_class,
               kSchedulerResumeTargetInvokeLine)
JSB_NODE_ENTRY(js_gale_Scheduler_isTargetPaused, js_gale_Scheduler_class,
               kSchedulerIsTargetPausedInvokeLine)
JSB_NODE_ENTRY(js_gale_Scheduler_pauseAllTargets, js_gale_Scheduler_class,
               kSchedulerPauseAllInvokeLine)
JSB_NODE_ENTRY(js_gale_Scheduler_pauseAllTargetsWithMinPriority, js_gale_Scheduler_class,
               kSchedulerPauseAllMinPriorityInvokeLine)

struct FunctionEntry {
  // The script-visible name, which need not match the name of the binding body.
  const char* name;
  v8::FunctionCallback entry;
};

// In their order of definition on each prototype.
constexpr FunctionEntry kNodeFunctions[] = {
    {"onEnter", Node_onEnter_entry},
    {"onExit", Node_onExit_entry},
    {"onEnterTransitionDidFinish", Node_onEnterTransitionDidFinish_entry},
    {"onExitTransitionDidStart", Node_onExitTransitionDidStart_entry},
    {"cleanup", Node_cleanup_entry},
    {"schedule", Node_schedule_entry},
    {"scheduleOnce", Node_scheduleOnce_entry},
    {"scheduleUpdateWithPriority", Node_scheduleUpdateWithPriority_entry},
    {"scheduleUpdate", Node_scheduleUpdate_entry},
    {"unscheduleUpdate", Node_unscheduleUpdate_entry},
    {"unschedule", Node_unschedule_entry},
    {"unscheduleAllCallbacks", Node_unscheduleAllCallbacks_entry},
    {"isScheduled", Node_isScheduled_entry},
    {"setContentSize", Node_setContentSize_entry},
    {"setAnchorPoint", Node_setAnchorPoint_entry},
    {"setPosition", Node_setPosition_entry},
};

// Some entries appear under two names, such as "schedule" and "scheduleCallbackForTarget". Both
// lead to the same callback, so a change to the body shows under each name.
constexpr FunctionEntry kSchedulerFunctions[] = {
    {"scheduleUpdateForTarget", js_gale_Scheduler_scheduleUpdateForTarget_entry},
    {"scheduleUpdate", js_gale_Scheduler_scheduleUpdateForTarget_entry},
    {"unscheduleUpdate", js_gale_Scheduler_unscheduleUpdate_entry},
    {"schedule", js_gale_Scheduler_schedule_entry},
    {"scheduleCallbackForTarget", js_gale_Scheduler_schedule_entry},
    {"unschedule", js_gale_Scheduler_unschedule_entry},
    {"unscheduleCallbackForTarget", js_gale_Scheduler_unschedule_entry},
    {"unscheduleAllForTarget", js_gale_Scheduler_unscheduleAllForTarget_entry},
    {"unscheduleAllCallbacks", js_gale_Scheduler_unscheduleAllCallbacks_entry},
    {"unscheduleAllCallbacksWithMinPriority",
     js_gale_Scheduler_unscheduleAllCallbacksWithMinPriority_entry},
    {"isScheduled", js_gale_Scheduler_isScheduled_entry},
    {"pauseTarget", js_gale_Scheduler_pauseTarget_entry},
    {"resumeTarget", js_gale_Scheduler_resumeTarget_entry},
    {"isTargetPaused", js_gale_Scheduler_isTargetPaused_entry},
    {"pauseAllTargets", js_gale_Scheduler_pauseAllTargets_entry},
    {"pauseAllTargetsWithMinPriority", js_gale_Scheduler_pauseAllTargetsWithMinPriority_entry},
};

// The length is deduced from the array, so adding a row to a table is enough to register it.
template <std::size_t N>
void defineFunctions(se::Object* prototype, const FunctionEntry (&functions)[N]) {
  // A class that has no prototype yet is skipped without a report, so the generated bindings have
  // to be registered first for the functions to appear.
  if (!prototype) return;
  for (const FunctionEntry& function : functions)
    prototype->defineFunction(function.name, function.entry);
}

}  // namespace

// Expects the node and scheduler prototypes to exist, and the event setter to be in place if node
// events are wanted: it is read once here, and setting it later has no effect until the next
// registration.
bool js_node_register_all(se::Object* /*global*/) {
  defineFunctions(js_gale_Node_prototype, kNodeFunctions);
  defineFunctions(js_gale_Scheduler_prototype, kSchedulerFunctions);
  if (g_nodeEventCallbackSetter) g_nodeEventCallbackSetter(dispatchNodeEventToScript);
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  // Added at each registration. It runs before the script engine cleans up, while the objects held
  // by the tables can still be unrooted.
  engine->addBeforeCleanupHook(unscheduleAllScriptSchedules);
  jsb::installNodeKeeps();
  engine->flushPendingException();
  return true;
}

// Only stores the setter; js_node_register_all is what uses it to install
// dispatchNodeEventToScript.
void setNodeEventCallbackSetter(NodeEventCallbackSetter setter) {
  g_nodeEventCallbackSetter = setter;
}

// Runs the script override for a node event and then brings the node's schedules in line with it.
// True only if an override was found and its call succeeded; a node without a script object gives
// false at once.
bool dispatchNodeEventToScript(gale::Node* node, int action) {
  static const char* const kFunctionNames[] = {"onEnter", "onExit", "onEnterTransitionDidFinish",
                                               "onExitTransitionDidStart", "cleanup"};
  // The action indexes the name list below, so the bounds must agree with it: the list follows the
  // order of the engine's constants from enter to cleanup.
  if (!node || action < gale::kNodeOnEnter || action > gale::kNodeOnCleanup) return false;
  auto found = se::NativePtrToObjectMap::find(native_ptr_key(node));
  if (found == se::NativePtrToObjectMap::end()) return false;
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  engine->flushPendingException();
  if (!engine->isValid()) return false;
  v8::HandleScope scope(engine->getIsolate());
  // Held (and rooted) for the call: the override may drop the last script reference.
  const se::Value self(found->second, true);
  se::Object* object = self.toObject();

  bool handled = false;
  se::Value function;
  // A native function here is the binding itself, meaning that script did not override the member.
  // Calling it would only lead back into the engine, so it is skipped and the event counts as not
  // handled.
  if (object->getProperty(kFunctionNames[action], &function) && function.isObject() &&
      !function.toObject()->isNativeFunction())
    handled = function.toObject()->call(se::EmptyValueList, object, nullptr);

  uint32_t targetId = 0;
  // Read after the override, as is the target id, so a schedule first made inside onEnter is
  // already visible here. This part runs whether or not there was an override.
  gale::Scheduler* scheduler = node->getScheduler();
  if (scheduler && readId(object, kTargetIdProperty, &targetId)) {
    // Enter resumes what was scheduled paused, exit pauses it again, and cleanup ends it. The
    // tables are not touched here: on cleanup the engine destroys the functions and their
    // notifiers remove the entries. The two transition events change nothing.
    if (action == gale::kNodeOnEnter)
      scheduler->resumeTarget(engineTarget(targetId));
    else if (action == gale::kNodeOnExit)
      scheduler->pauseTarget(engineTarget(targetId));
    else if (action == gale::kNodeOnCleanup)
      scheduler->unscheduleAllForTarget(engineTarget(targetId));
  }
  return handled;
}

// Takes down everything script has scheduled, on each scheduler that still holds a script
// function. It is the before-cleanup hook, and afterwards the tables hold no script object.
void unscheduleAllScriptSchedules() {
  ScheduleTables& t = tables();
  // Copied because unscheduling destroys notifiers, and those erase from `live`.
  std::vector<RegistrationKey> live;
  for (const auto& entry : t.live) live.push_back(entry.first);
  for (const RegistrationKey& key : live)
    key.first->unscheduleAllForTarget(engineTarget(key.second));
  // The notifiers have normally removed these already; this catches entries whose functions are
  // still held somewhere. A function destroyed later finds nothing to remove.
  removeAllScheduleRecords(false);
  removeScheduleUpdateEntries(INT32_MIN);
  // Whatever is still rooted is released from a copy with the table already empty, so a nested
  // call finds no entry to release again.
  std::vector<se::Object*> rooted;
  for (const auto& entry : t.rootedTargets) rooted.push_back(entry.second);
  t.rootedTargets.clear();
  for (se::Object* target : rooted) {
    target->unroot();
    target->decRef();
  }
}

// A snapshot of the table sizes. One target with three callbacks and another with one give 2
// targets and 4 records. Live registrations are summed from the counts, so they include functions
// whose table entry is already gone.
ScriptScheduleCounts scriptScheduleCounts() {
  const ScheduleTables& t = tables();
  ScriptScheduleCounts counts;
  counts.scheduleTargets = t.records.size();
  for (const auto& target : t.records) counts.scheduleRecords += target.second.size();
  counts.updateEntries = t.updates.size();
  counts.rootedTargets = t.rootedTargets.size();
  for (const auto& entry : t.live) counts.liveRegistrations += entry.second;
  return counts;
}
