#include "bindings/manual/jsb_global.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_template.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventListenerCustom.h"
#include "engine/base/Log.h"
#include "engine/base/ZipUtils.h"
#include "engine/math/Vec2.h"
#include "engine/platform/FileUtils.h"

// Every message below carries its fixed number: the number is part of the message's text.

namespace {

// ---- Message numbers ---------------------------------------------------------------------------

// Script-file reader: a stored form gave no bytes, or its gzip data did not inflate.
constexpr int kReadDataNoBytesLine = 91;
constexpr int kReadDataInflateLine = 100;
constexpr int kReadTextNoBytesLine = 138;
constexpr int kReadTextInflateLine = 146;

constexpr int kRequireInvokeLine = 258;
constexpr int kAssertCountLine = 631;
constexpr int kAssertInvokeLine = 634;
constexpr int kDumpMapInvokeLine = 713;
constexpr int kPlatformArgumentsLine = 726;
constexpr int kPlatformInvokeLine = 735;
constexpr int kVersionArgumentsLine = 741;
constexpr int kVersionInvokeLine = 751;
constexpr int kOsArgumentsLine = 757;
constexpr int kOsInvokeLine = 789;
constexpr int kCloseInvokeLine = 820;
constexpr int kObjectValidCountLine = 834;
constexpr int kObjectValidInvokeLine = 837;

// Functions whose bodies always succeed: their invoke-failure line is never printed.
constexpr int kNeverFailsLine = 0;

// ---- Start-up seam -----------------------------------------------------------------------------

GlobalEnvironmentHooks& hooks() {
  static GlobalEnvironmentHooks instance;
  return instance;
}

// ---- Namespace slots ---------------------------------------------------------------------------

// One reference each, from entry 1 until the cleanup that ends the lifetime.
se::Object* g_geObject = nullptr;
se::Object* g_jsbObject = nullptr;
se::Object* g_jscObject = nullptr;
se::Object* g_glObject = nullptr;

// The shared entry of a global function: the binding template's static entry, reporting a failed
// body with the body's name and the function's fixed line.
#define JSB_GLOBAL_ENTRY(body, line)                                   \
  void body##_entry(const v8::FunctionCallbackInfo<v8::Value>& info) { \
    jsb::runStaticEntry(info, body, #body, SE_SOURCE_PATH, line);      \
  }

// ---- Script files ------------------------------------------------------------------------------

// The stored forms of a requested script, and the file that is read for it.
struct ScriptCandidates {
  std::string jsc2;
  std::string jsc;
  // The stored form that exists (".jsc2" first), or empty when the plain file is read.
  std::string stored;
};

ScriptCandidates scriptCandidates(const std::string& path) {
  ScriptCandidates candidates;
  const std::string base = stripFileExtension(path);
  candidates.jsc2 = base + ".jsc2";
  candidates.jsc = base + ".jsc";
  gale::FileUtils* files = gale::FileUtils::getInstance();
  if (files->isFileExist(candidates.jsc2))
    candidates.stored = candidates.jsc2;
  else if (files->isFileExist(candidates.jsc))
    candidates.stored = candidates.jsc;
  return candidates;
}

// Frees an inflated buffer (from malloc) on every way out.
struct InflatedBuffer {
  unsigned char* bytes = nullptr;
  long size = 0;
  ~InflatedBuffer() { std::free(bytes); }
};

// ---- Global functions --------------------------------------------------------------------------

bool require(se::CallState& state) {
  const se::ValueList& args = state.args();
  // Only a String names a file: anything else (or nothing) fails without reading anything.
  if (args.empty() || !args[0].isString()) return false;
  return runScriptFile(args[0].toString());
}
JSB_GLOBAL_ENTRY(require, kRequireInvokeLine)

bool JSBCore_platform(se::CallState& state) {
  if (!state.args().empty()) {
    SE_LOGE_AT(kPlatformArgumentsLine, "%s", "Invalid number of arguments in __getPlatform\n");
    return false;
  }
  const GlobalEnvironmentHooks& h = hooks();
  state.rval().setInt32(h.targetPlatform ? h.targetPlatform() : kWindowsDesktopPlatform);
  return true;
}
JSB_GLOBAL_ENTRY(JSBCore_platform, kPlatformInvokeLine)

bool JSBCore_os(se::CallState& state) {
  if (!state.args().empty()) {
    SE_LOGE_AT(kOsArgumentsLine, "%s", "Invalid number of arguments in __getOS\n");
    return false;
  }
  state.rval().setString("Windows");
  return true;
}
JSB_GLOBAL_ENTRY(JSBCore_os, kOsInvokeLine)

bool JSBCore_version(se::CallState& state) {
  if (!state.args().empty()) {
    SE_LOGE_AT(kVersionArgumentsLine, "%s", "Invalid number of arguments in __getVersion\n");
    return false;
  }
  // The version text is printed into 256 bytes, leaving room for at most 254 characters.
  char version[256] = {0};
  std::snprintf(version, sizeof version - 1, "%s", gale::galeVersion());
  state.rval().setString(version);
  return true;
}
JSB_GLOBAL_ENTRY(JSBCore_version, kVersionInvokeLine)

bool JSB_restartVM(se::CallState&) {
  const GlobalEnvironmentHooks& h = hooks();
  if (h.restartDirector) h.restartDirector();
  return true;
}
JSB_GLOBAL_ENTRY(JSB_restartVM, kNeverFailsLine)

bool JSB_cleanScript(se::CallState&) { return true; }
JSB_GLOBAL_ENTRY(JSB_cleanScript, kNeverFailsLine)

// The native bound to a script value, of whatever type: undefined, null, a plain object, a
// released binding object and every non-object give none.
void* anyNativeOf(const se::Value& value) {
  return value.isObject() ? value.toObject()->getPrivateData() : nullptr;
}

bool JSB_isObjectValid(se::CallState& state) {
  const se::ValueList& args = state.args();
  if (args.size() != 1) {
    SE_LOGE_AT(kObjectValidCountLine, "Invalid number of arguments: %d. Expecting: 1\n",
               static_cast<int>(args.size()));
    return false;
  }
  state.rval().setBoolean(anyNativeOf(args[0]) != nullptr);
  return true;
}
JSB_GLOBAL_ENTRY(JSB_isObjectValid, kObjectValidInvokeLine)

// A pending close(): the game is closing and the engine is cleaned up from the next after-draw
// event. A second close() meanwhile ends the director again but adds no second listener.
struct PendingClose {
  gale::EventDispatcher* dispatcher = nullptr;
  gale::EventListenerCustom* listener = nullptr;  // one extra reference
};
PendingClose g_pendingClose;

// Removes the pending listener and gives back its extra reference.
void dropPendingClose() {
  PendingClose pending = g_pendingClose;
  g_pendingClose = PendingClose();
  if (!pending.listener) return;
  pending.dispatcher->removeEventListener(pending.listener);
  pending.listener->release();
}

void onAfterDrawAfterClose() {
  dropPendingClose();
  se::ScriptEngine::getInstance()->cleanup();
}

// After-cleanup hook: an engine cleaned up by other means (a restart) is not cleaned up again
// by a close() of its earlier lifetime.
void cancelPendingClose() { dropPendingClose(); }

bool JSB_closeWindow(se::CallState&) {
  const GlobalEnvironmentHooks& h = hooks();
  gale::EventDispatcher* dispatcher = h.eventDispatcher ? h.eventDispatcher() : nullptr;
  if (dispatcher && !h.afterDrawEventName.empty() && !g_pendingClose.listener) {
    gale::EventListenerCustom* listener = dispatcher->addCustomEventListener(
        h.afterDrawEventName, [](gale::EventCustom*) { onAfterDrawAfterClose(); });
    if (listener) {
      listener->retain();
      g_pendingClose = PendingClose{dispatcher, listener};
    }
  }
  if (h.endDirector) h.endDirector();
  return true;
}
JSB_GLOBAL_ENTRY(JSB_closeWindow, kCloseInvokeLine)

// performance.now(): milliseconds since the engine started, with microsecond resolution.
bool JSB_performanceNow(se::CallState& state) {
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  const int64_t microseconds = (now - se::ScriptEngine::getInstance()->getStartTime()) / 1000;
  state.rval().setNumber(static_cast<double>(microseconds) * 0.001);
  return true;
}
JSB_GLOBAL_ENTRY(JSB_performanceNow, kNeverFailsLine)

// ---- __jsc__ diagnostics -----------------------------------------------------------------------

bool jsc_garbageCollect(se::CallState&) {
  se::ScriptEngine::getInstance()->garbageCollect();
  return true;
}
JSB_GLOBAL_ENTRY(jsc_garbageCollect, kNeverFailsLine)

// The name a map entry is listed under: its script class's name.
std::string classNameOf(const se::Object* object) {
  const se::ScriptClass* cls = object ? object->scriptClass() : nullptr;
  return cls ? cls->getName() : "(no class)";
}

bool lessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) <
           std::tolower(static_cast<unsigned char>(y));
  });
}

bool jsc_dumpNativePtrToSeObjectMap(se::CallState&) {
  gale::log(">>> total: %d, Dump (native -> jsobj) map begin",
            static_cast<int>(se::NativePtrToObjectMap::size()));
  std::vector<std::pair<std::string, void*>> entries;
  if (auto* map = se::NativePtrToObjectMap::instance()) {
    entries.reserve(map->size());
    for (const auto& [native, object] : *map) entries.emplace_back(classNameOf(object), native);
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return lessIgnoringCase(a.first, b.first); });
  for (const auto& [name, native] : entries) gale::log("%s: %p", name.c_str(), native);
  gale::log(">>> total: %d, nonRefMap: %d, Dump (native -> jsobj) map end",
            static_cast<int>(se::NativePtrToObjectMap::size()),
            static_cast<int>(se::NonRefNativePtrMap::size()));
  return true;
}
JSB_GLOBAL_ENTRY(jsc_dumpNativePtrToSeObjectMap, kDumpMapInvokeLine)

bool jsc_getJSBindingObjectCount(se::CallState& state) {
  state.rval().setUint32(static_cast<uint32_t>(se::NativePtrToObjectMap::size()));
  return true;
}
JSB_GLOBAL_ENTRY(jsc_getJSBindingObjectCount, kNeverFailsLine)

bool jsc_getJSBindingObjectCountNonRefCreatedInJS(se::CallState& state) {
  state.rval().setUint32(static_cast<uint32_t>(se::NonRefNativePtrMap::size()));
  return true;
}
JSB_GLOBAL_ENTRY(jsc_getJSBindingObjectCountNonRefCreatedInJS, kNeverFailsLine)

// ---- Point functions on ge ---------------------------------------------------------------------

// One row per function: its argument count, the fixed lines of its messages and its operation.
// Point arguments are {x, y} objects; pMult's second argument is a factor (a Number, or a Boolean
// counting 1 or 0). A row has either a point operation or a number operation.
struct PointFunction {
  const char* scriptName;
  const char* bodyName;
  int argCount;
  int argumentLines[3];  // conversion line of each point argument; 0 for pMult's factor
  int resultLine;        // 0: the result is a Number
  int countLine;
  int invokeLine;
  gale::Vec2 (*pointOperation)(const gale::Vec2* p, float factor);
  float (*numberOperation)(const gale::Vec2* p);
};

using gale::Vec2;

// In registration order.
// clang-format off
constexpr PointFunction kPointFunctions[] = {
    // script name  body name      args argument lines    result count invoke
    {"pAdd",        "gepAdd",        2, {268, 270},      273, 277, 280,
     [](const Vec2* p, float) { return p[0] + p[1]; }, nullptr},
    {"pDistanceSQ", "gepDistanceSQ", 2, {290, 292},      0,   297, 300,
     nullptr, [](const Vec2* p) { return p[0].getDistanceSq(p[1]); }},
    {"pDistance",   "gepDistance",   2, {310, 312},      0,   318, 321,
     nullptr, [](const Vec2* p) { return p[0].getDistance(p[1]); }},
    {"pSub",        "gepSub",        2, {331, 333},      336, 340, 343,
     [](const Vec2* p, float) { return p[0] - p[1]; }, nullptr},
    {"pNeg",        "gepNeg",        1, {353},           356, 360, 363,
     [](const Vec2* p, float) { return -p[0]; }, nullptr},
    {"pMult",       "gepMult",       2, {373, 0},        377, 381, 384,
     [](const Vec2* p, float factor) { return p[0] * factor; }, nullptr},
    {"pMidpoint",   "gepMidpoint",   2, {394, 396},      399, 403, 406,
     [](const Vec2* p, float) { return p[0].getMidpoint(p[1]); }, nullptr},
    {"pDot",        "gepDot",        2, {416, 418},      0,   424, 427,
     nullptr, [](const Vec2* p) { return p[0].x * p[1].x + p[0].y * p[1].y; }},
    {"pCross",      "gepCross",      2, {437, 439},      0,   444, 447,
     nullptr, [](const Vec2* p) { return p[0].x * p[1].y - p[0].y * p[1].x; }},
    {"pPerp",       "gepPerp",       1, {457},           460, 464, 467,
     [](const Vec2* p, float) { return p[0].getPerp(); }, nullptr},
    {"pRPerp",      "gepRPerp",      1, {477},           480, 484, 487,
     [](const Vec2* p, float) { return p[0].getRPerp(); }, nullptr},
    {"pProject",    "gepProject",    2, {497, 499},      502, 506, 509,
     [](const Vec2* p, float) { return p[0].project(p[1]); }, nullptr},
    {"pRotate",     "gepRotate",     2, {519, 521},      524, 528, 531,
     [](const Vec2* p, float) { return p[0].rotate(p[1]); }, nullptr},
    {"pNormalize",  "gepNormalize",  1, {541},           544, 548, 551,
     [](const Vec2* p, float) { Vec2 copy = p[0]; copy.normalize(); return copy; }, nullptr},
    {"pClamp",      "gepClamp",      3, {561, 563, 565}, 568, 572, 575,
     [](const Vec2* p, float) { return p[0].getClampPoint(p[1], p[2]); }, nullptr},
    {"pLengthSQ",   "gepLengthSQ",   1, {585},           0,   591, 594,
     nullptr, [](const Vec2* p) { return p[0].x * p[0].x + p[0].y * p[0].y; }},
    {"pLength",     "gepLength",     1, {604},           0,   609, 612,
     nullptr, [](const Vec2* p) { return p[0].getLength(); }},
};
// clang-format on

bool runPointFunction(const PointFunction& row, se::CallState& state) {
  const se::ValueList& args = state.args();
  if (static_cast<int>(args.size()) != row.argCount) {
    SE_LOGE_AT(row.countLine, "wrong number of arguments: %d, was expecting %d\n",
               static_cast<int>(args.size()), row.argCount);
    return false;
  }
  Vec2 points[3];
  float factor = 0.0f;
  for (int i = 0; i < row.argCount; ++i) {
    if (row.argumentLines[i] == 0) {
      // The factor is read as a number, never tested for its kind: a Boolean counts 1 or 0,
      // and any other kind reads as 0 rather than being taken apart as a number.
      factor = args[i].toFloat();
      continue;
    }
    if (!seval_to_Vec2(args[i], &points[i])) {
      jsb::reportFunction(SE_SOURCE_PATH, row.argumentLines[i], row.bodyName,
                          " : Error processing arguments");
      return false;
    }
  }
  if (row.numberOperation) {
    state.rval().setFloat(row.numberOperation(points));
    return true;
  }
  if (!Vec2_to_seval(row.pointOperation(points, factor), &state.rval())) {
    jsb::reportFunction(SE_SOURCE_PATH, row.resultLine, row.bodyName,
                        " : Error processing arguments");
    return false;
  }
  return true;
}

template <size_t I>
bool pointBody(se::CallState& state) {
  return runPointFunction(kPointFunctions[I], state);
}

template <size_t I>
void pointEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  jsb::runStaticEntry(info, pointBody<I>, kPointFunctions[I].bodyName, SE_SOURCE_PATH,
                      kPointFunctions[I].invokeLine);
}

template <size_t... I>
void definePointFunctions(se::Object* ge, std::index_sequence<I...>) {
  (ge->defineFunction(kPointFunctions[I].scriptName, pointEntry<I>), ...);
}

// ge.assert(...): the condition is not evaluated; only a call without arguments is refused.
bool geassert(se::CallState& state) {
  if (state.args().empty()) {
    SE_LOGE_AT(kAssertCountLine, "wrong number of arguments: %d, was expecting %d\n", 0, 1);
    return false;
  }
  return true;
}
JSB_GLOBAL_ENTRY(geassert, kAssertInvokeLine)

// Fills a slot; a reference still held from an earlier registration of the same lifetime is
// given back first.
void takeNamespace(const char* name, se::Object* global, se::Object** slot) {
  if (*slot) (*slot)->decRef();
  *slot = nullptr;
  getOrCreateNamespaceObject(name, global, slot);
}

}  // namespace

// ---- Start-up seam -----------------------------------------------------------------------------

void setGlobalEnvironmentHooks(const GlobalEnvironmentHooks& value) { hooks() = value; }
const GlobalEnvironmentHooks& getGlobalEnvironmentHooks() { return hooks(); }

// ---- Registration ------------------------------------------------------------------------------

bool js_global_register_all(se::Object* global) {
  global->defineFunction("require", require_entry);

  takeNamespace("ge", global, &g_geObject);
  if (g_geObject) {
    definePointFunctions(
        g_geObject, std::make_index_sequence<sizeof kPointFunctions / sizeof *kPointFunctions>());
    g_geObject->defineFunction("assert", geassert_entry);
  }

  takeNamespace("jsb", global, &g_jsbObject);
  takeNamespace("__jsc__", global, &g_jscObject);
  takeNamespace("gl", global, &g_glObject);

  if (g_jscObject) {
    g_jscObject->defineFunction("garbageCollect", jsc_garbageCollect_entry);
    g_jscObject->defineFunction("dumpNativePtrToSeObjectMap", jsc_dumpNativePtrToSeObjectMap_entry);
    g_jscObject->defineFunction("getJSBindingObjectCount", jsc_getJSBindingObjectCount_entry);
    g_jscObject->defineFunction("getJSBindingObjectCountNonRefCreatedInJS",
                                jsc_getJSBindingObjectCountNonRefCreatedInJS_entry);
  }

  global->defineFunction("__getPlatform", JSBCore_platform_entry);
  global->defineFunction("__getOS", JSBCore_os_entry);
  global->defineFunction("__getVersion", JSBCore_version_entry);
  global->defineFunction("__restartVM", JSB_restartVM_entry);
  global->defineFunction("__cleanScript", JSB_cleanScript_entry);
  global->defineFunction("__isObjectValid", JSB_isObjectValid_entry);
  global->defineFunction("close", JSB_closeWindow_entry);

  {
    // Always a new object, replacing whatever "performance" held.
    se::RootedObjectHolder performance(se::Object::createPlainObject());
    if (performance) {
      performance->defineFunction("now", JSB_performanceNow_entry);
      global->setProperty("performance", se::Value(performance.get()));
    }
  }

  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  engine->addAfterCleanupHook(releaseNamespaceObjects);
  engine->addAfterCleanupHook(cancelPendingClose);
  return true;
}

bool getOrCreateNamespaceObject(const char* name, se::Object* global, se::Object** out) {
  *out = getOrCreateNamespace(global, name);
  return true;
}

se::Object* getOrCreateNamespace(se::Object* global, const char* name) {
  se::Value existing;
  if (global->getProperty(name, &existing) && existing.isObject()) {
    se::Object* object = existing.toObject();
    object->incRef();
    return object;
  }
  se::Object* created = se::Object::createPlainObject();
  if (!created) return nullptr;
  // Rooted until the global object holds it, so no collection can take it in between.
  created->root();
  global->setProperty(name, se::Value(created));
  created->unroot();
  return created;
}

void releaseNamespaceObjects() {
  // Emptied as well as released: nothing can reach an object given back here.
  for (se::Object** slot : {&g_geObject, &g_jsbObject, &g_jscObject, &g_glObject}) {
    if (*slot) (*slot)->decRef();
    *slot = nullptr;
  }
}

se::Object* geNamespaceObject() { return g_geObject; }
se::Object* jsbNamespaceObject() { return g_jsbObject; }
se::Object* jscNamespaceObject() { return g_jscObject; }
se::Object* glNamespaceObject() { return g_glObject; }

bool makeClassExtendable(const char* nsName, const char* className) {
  se::Object* global = se::ScriptEngine::getInstance()->getGlobalObject();
  if (!global) return false;
  se::Value ns;
  if (!global->getProperty(nsName, &ns) || !ns.isObject()) return false;
  se::Value ge, cls, extend;
  if (!global->getProperty("ge", &ge) || !ge.isObject()) return false;
  if (!ge.toObject()->getProperty("Class", &cls) || !cls.isObject()) return false;
  if (!cls.toObject()->getProperty("extend", &extend) || !extend.isObject() ||
      !extend.toObject()->isFunction())
    return false;
  se::Value target;
  if (!ns.toObject()->getProperty(className, &target) || !target.isObject()) return false;
  return target.toObject()->setProperty("extend", extend);
}

// ---- Script files ------------------------------------------------------------------------------

std::string stripFileExtension(const std::string& path) {
  const size_t separator = path.find_last_of("/\\");
  const size_t componentStart = separator == std::string::npos ? 0 : separator + 1;
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot <= componentStart) return path;
  return path.substr(0, dot);
}

void readScriptFileData(const std::string& path,
                        const std::function<void(const uint8_t*, size_t)>& receiver) {
  gale::FileUtils* files = gale::FileUtils::getInstance();
  const ScriptCandidates candidates = scriptCandidates(path);
  if (candidates.stored.empty()) {
    const gale::Data data = files->getDataFromFile(path);
    receiver(data.getBytes(), data.getBytes() ? static_cast<size_t>(data.getSize()) : 0);
    return;
  }
  const gale::Data data = files->getDataFromFile(candidates.stored);
  if (!data.getBytes()) {
    SE_LOGE_AT(kReadDataNoBytesLine, "Can't decrypt code for %s\n", candidates.jsc.c_str());
    return;
  }
  if (!gale::ZipUtils::isGZipBuffer(data.getBytes(), data.getSize())) {
    receiver(data.getBytes(), static_cast<size_t>(data.getSize()));
    return;
  }
  InflatedBuffer inflated;
  inflated.size = gale::ZipUtils::inflateMemory(data.getBytes(), data.getSize(), &inflated.bytes);
  if (!inflated.bytes) {
    SE_LOGE_AT(kReadDataInflateLine, "Can't decrypt code for %s\n", candidates.jsc.c_str());
    return;
  }
  receiver(inflated.bytes, static_cast<size_t>(inflated.size));
}

std::string readScriptFileText(const std::string& path) {
  gale::FileUtils* files = gale::FileUtils::getInstance();
  const ScriptCandidates candidates = scriptCandidates(path);
  if (candidates.stored.empty()) return files->getStringFromFile(path);
  const gale::Data data = files->getDataFromFile(candidates.stored);
  if (!data.getBytes()) {
    SE_LOGE_AT(kReadTextNoBytesLine, "Can't decrypt code for %s\n", candidates.jsc.c_str());
    return std::string();
  }
  if (!gale::ZipUtils::isGZipBuffer(data.getBytes(), data.getSize()))
    return std::string(reinterpret_cast<const char*>(data.getBytes()),
                       static_cast<size_t>(data.getSize()));
  InflatedBuffer inflated;
  inflated.size = gale::ZipUtils::inflateMemory(data.getBytes(), data.getSize(), &inflated.bytes);
  if (!inflated.bytes) {
    SE_LOGE_AT(kReadTextInflateLine, "Can't decrypt code for %s\n", candidates.jsc.c_str());
    return std::string();
  }
  return std::string(reinterpret_cast<const char*>(inflated.bytes),
                     static_cast<size_t>(inflated.size));
}

bool isScriptFileExist(const std::string& path) {
  return gale::FileUtils::getInstance()->isFileExist(path);
}

std::string getScriptFullPath(const std::string& path) {
  const ScriptCandidates candidates = scriptCandidates(path);
  return gale::FileUtils::getInstance()->fullPathForFilename(
      candidates.stored.empty() ? path : candidates.stored);
}

void installScriptFileDelegate() {
  static se::ScriptFileDelegate delegate;
  if (delegate.isValid()) return;
  delegate.readData = readScriptFileData;
  delegate.readString = readScriptFileText;
  delegate.fullPath = getScriptFullPath;
  delegate.fileExists = isScriptFileExist;
  se::ScriptEngine::getInstance()->setFileOperationDelegate(delegate);
}

bool runScriptFile(const std::string& path) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (!engine->isValid()) return false;
  v8::HandleScope scope(engine->getIsolate());
  // A script that fails inside a running script (require) is reported like an uncaught error
  // and ends there (evaluation contains what it throws): the caller gets a failed run.
  return engine->runScript(path, nullptr);
}
