/*
 * Lets script read the fields of the Spine kit's track entries through the class TrackEntry. A V8
 * callback made by a macro runs a small body, which calls a reader template with the field to
 * fetch; the reader takes the native entry from `this` and converts the current value. Nothing is
 * cached here and no setter is offered. Since the kit owns the entries, registration also installs
 * a free hook that cuts the script object off from an entry about to go away.
 */
#include "bindings/manual/jsb_spine_manual.h"

#include <v8.h>

#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_classtype.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_object_release.h"
#include "bindings/manual/jsb_template.h"
#include "kits/spine/AnimationState.h"

// Both stay null until registration succeeds; the generated callbacks read the class at each call,
// not when they are defined.
se::Object* jsb_spine_TrackEntry_prototype = nullptr;
se::ScriptClass* jsb_spine_TrackEntry_class = nullptr;

namespace {

// The entry behind `this`, or null after reporting it missing.
spTrackEntry* entryOf(se::CallState& s, const char* name) {
  // `name` serves only the report. A caller that gets null must return false without touching the
  // result.
  auto* entry = static_cast<spTrackEntry*>(s.nativeThis());
  if (entry == nullptr) JSB_REPORT_INVALID_NATIVE(name);
  return entry;
}

// A getter per field, read at the moment of the read.
template <float spTrackEntry::*Field>
bool floatGetter(se::CallState& s, const char* name) {
  // The field is a template argument, so each use is bound to one member at compile time: with
  // `&spTrackEntry::delay` the read below is `entry->delay`. Naming a field that is not a float
  // does not compile.
  spTrackEntry* entry = entryOf(s, name);
  if (entry == nullptr) return false;
  s.rval().setFloat(entry->*Field);
  return true;
}

// The same for int fields. `loop` is read this way too, so script sees a number rather than a
// boolean.
template <int spTrackEntry::*Field>
bool intGetter(se::CallState& s, const char* name) {
  spTrackEntry* entry = entryOf(s, name);
  if (entry == nullptr) return false;
  s.rval().setInt32(entry->*Field);
  return true;
}

bool animationGetter(se::CallState& s, const char* name) {
  spTrackEntry* entry = entryOf(s, name);
  if (entry == nullptr) return false;
  // The animation is a pointer to a kit structure, so it needs a conversion that can fail; a
  // failure is reported under the property's name and makes the read fail.
  if (!spAnimation_to_seval(entry->animation, &s.rval())) {
    jsb::reportDetail(SE_SOURCE_PATH, __LINE__, name, "Converting spAnimation failed!");
    return false;
  }
  return true;
}

// For links to other entries. The conversion keeps one script object per native entry, so
// following the same link twice gives the same object as long as the link is unchanged.
template <spTrackEntry* spTrackEntry::*Field>
bool entryGetter(se::CallState& s, const char* name) {
  spTrackEntry* entry = entryOf(s, name);
  if (entry == nullptr) return false;
  if (!spTrackEntry_to_seval(entry->*Field, &s.rval())) {
    jsb::reportDetail(SE_SOURCE_PATH, __LINE__, name, "Converting track entry failed!");
    return false;
  }
  return true;
}

// Produces a body and its V8 getter for one property. READ is the reader to call, already bound to
// its field. `__LINE__` expands to the line where the macro is used, so each property reports a
// line of its own.
#define TRACK_ENTRY_BODY(NAME, READ)                                                              \
  bool jsb_spine_TrackEntry_get_##NAME(se::CallState& s) {                                        \
    return READ(s, "jsb_spine_TrackEntry_get_" #NAME);                                            \
  }                                                                                               \
  void jsb_spine_TrackEntry_get_##NAME##_entry(v8::Local<v8::Name>,                               \
                                               const v8::PropertyCallbackInfo<v8::Value>& info) { \
    jsb::runGetterEntry(info, jsb_spine_TrackEntry_get_##NAME, jsb_spine_TrackEntry_class,        \
                        "jsb_spine_TrackEntry_get_" #NAME, SE_SOURCE_PATH, __LINE__);             \
  }
// Shorthands for properties whose script name equals the field's name; one that differs, such as
// `mixAlpha`, uses TRACK_ENTRY_BODY directly.
#define TRACK_ENTRY_FLOAT(NAME) TRACK_ENTRY_BODY(NAME, floatGetter<&spTrackEntry::NAME>)
#define TRACK_ENTRY_INT(NAME) TRACK_ENTRY_BODY(NAME, intGetter<&spTrackEntry::NAME>)

// Each name needs a matching TRACK_ENTRY_PROPERTY in the registration: without it script never
// sees the property, while a property registered without its getter here does not compile.
TRACK_ENTRY_FLOAT(delay)
TRACK_ENTRY_INT(trackIndex)
TRACK_ENTRY_INT(loop)
TRACK_ENTRY_FLOAT(eventThreshold)
TRACK_ENTRY_FLOAT(attachmentThreshold)
TRACK_ENTRY_FLOAT(drawOrderThreshold)
TRACK_ENTRY_FLOAT(animationStart)
TRACK_ENTRY_FLOAT(animationEnd)
TRACK_ENTRY_FLOAT(animationLast)
TRACK_ENTRY_FLOAT(nextAnimationLast)
TRACK_ENTRY_FLOAT(trackTime)
TRACK_ENTRY_FLOAT(trackLast)
TRACK_ENTRY_FLOAT(nextTrackLast)
TRACK_ENTRY_FLOAT(trackEnd)
TRACK_ENTRY_FLOAT(timeScale)
TRACK_ENTRY_FLOAT(alpha)
TRACK_ENTRY_FLOAT(mixTime)
TRACK_ENTRY_FLOAT(mixDuration)
// `mixAlpha` is the entry's interrupt alpha.
TRACK_ENTRY_BODY(mixAlpha, floatGetter<&spTrackEntry::interruptAlpha>)
TRACK_ENTRY_INT(timelinesFirstCount)
TRACK_ENTRY_INT(timelinesRotationCount)
TRACK_ENTRY_BODY(animation, animationGetter)

#define TRACK_ENTRY_FUNCTION(NAME, FIELD)                                                         \
  bool jsb_spine_TrackEntry_get_##NAME(se::CallState& s) {                                        \
    return entryGetter<&spTrackEntry::FIELD>(s, "jsb_spine_TrackEntry_get_" #NAME);               \
  }                                                                                               \
  void jsb_spine_TrackEntry_get_##NAME##_entry(const v8::FunctionCallbackInfo<v8::Value>& info) { \
    jsb::runMethodEntry(info, jsb_spine_TrackEntry_get_##NAME, jsb_spine_TrackEntry_class,        \
                        "jsb_spine_TrackEntry_get_" #NAME, SE_SOURCE_PATH, __LINE__);             \
  }

TRACK_ENTRY_FUNCTION(mixingFrom, mixingFrom)
TRACK_ENTRY_FUNCTION(next, next)

// The kit owns every entry: the finalizer frees nothing.
void jsb_spine_TrackEntry_finalize(void*) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  engine->setInGarbageCollection(true);
  engine->setInGarbageCollection(false);
}

// `new TrackEntry()`: an object without a native entry.
bool jsb_spine_TrackEntry_constructor(se::CallState&) { return true; }

// Takes the same finalizer as the class, which suits an object with no native entry because that
// finalizer never looks at its argument.
void jsb_spine_TrackEntry_constructor_entry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  jsb::runConstructorEntry(info, jsb_spine_TrackEntry_class, jsb_spine_TrackEntry_finalize,
                           jsb_spine_TrackEntry_constructor, "jsb_spine_TrackEntry_constructor",
                           SE_SOURCE_PATH, __LINE__);
}

}  // namespace

// Has to run while the entry still exists. Once unbound, the getters find no native and report
// that instead of reading freed memory, and a later entry placed at the same address cannot be
// mistaken for this one.
void jsb_spine_onTrackEntryFreed(spTrackEntry* entry) {
  // After the engine's cleanup the map is gone and finds nothing.
  jsb::unbindDestroyedNative(entry);
}

bool jsb_spine_TrackEntry_register(se::Object* global) {
  se::ScriptClass* cls = se::ScriptClass::create("TrackEntry", global, nullptr,
                                                 jsb_spine_TrackEntry_constructor_entry);
  // Returns true all the same, with both globals still null and no free hook installed.
  if (cls == nullptr) return true;
  // These two are functions, so script writes `entry.next()` but `entry.delay`.
  cls->defineFunction("mixingFrom", jsb_spine_TrackEntry_get_mixingFrom_entry);
  cls->defineFunction("next", jsb_spine_TrackEntry_get_next_entry);
// The null setter makes the property read-only for script. NAME gives both the script name and the
// getter, so `delay` is tied to jsb_spine_TrackEntry_get_delay_entry.
#define TRACK_ENTRY_PROPERTY(NAME) \
  cls->defineProperty(#NAME, jsb_spine_TrackEntry_get_##NAME##_entry, nullptr);
  TRACK_ENTRY_PROPERTY(delay)
  TRACK_ENTRY_PROPERTY(trackIndex)
  TRACK_ENTRY_PROPERTY(loop)
  TRACK_ENTRY_PROPERTY(eventThreshold)
  TRACK_ENTRY_PROPERTY(attachmentThreshold)
  TRACK_ENTRY_PROPERTY(drawOrderThreshold)
  TRACK_ENTRY_PROPERTY(animationStart)
  TRACK_ENTRY_PROPERTY(animationEnd)
  TRACK_ENTRY_PROPERTY(animationLast)
  TRACK_ENTRY_PROPERTY(nextAnimationLast)
  TRACK_ENTRY_PROPERTY(trackTime)
  TRACK_ENTRY_PROPERTY(trackLast)
  TRACK_ENTRY_PROPERTY(nextTrackLast)
  TRACK_ENTRY_PROPERTY(trackEnd)
  TRACK_ENTRY_PROPERTY(timeScale)
  TRACK_ENTRY_PROPERTY(alpha)
  TRACK_ENTRY_PROPERTY(mixTime)
  TRACK_ENTRY_PROPERTY(mixDuration)
  TRACK_ENTRY_PROPERTY(mixAlpha)
  TRACK_ENTRY_PROPERTY(timelinesFirstCount)
  TRACK_ENTRY_PROPERTY(timelinesRotationCount)
  TRACK_ENTRY_PROPERTY(animation)
#undef TRACK_ENTRY_PROPERTY
  cls->defineFinalizeFunction(jsb_spine_TrackEntry_finalize);
  // Comes after all the definitions above, so the class is complete when it is installed.
  cls->install();
  // Ties the C++ type to this class, so that native entries can be given script objects of it.
  ClassTypeMap::registerClass<spTrackEntry>(cls);
  jsb_spine_TrackEntry_class = cls;
  jsb_spine_TrackEntry_prototype = cls->getProto();
  // Before this point no entry can have a script object of this class, so no entry freed earlier
  // needed the hook.
  spTrackEntry_setFreeHook(jsb_spine_onTrackEntryFreed);
  se::ScriptEngine::getInstance()->flushPendingException();
  return true;
}

// The result of the call is not needed, since that registration returns true on every path.
bool js_spine_manual_register_all(se::Object* global) {
  jsb_spine_TrackEntry_register(global);
  return true;
}
