// sys.localStorage: getItem, removeItem, setItem and clear over the engine's local-storage module,
// on "jsb.sqlite" in the writable folder as it is at each registration, opened by the first call
// of the lifetime (a game that never stores anything never opens the file) and closed by the
// before-cleanup hook of the same lifetime.
#include <v8.h>

#include <string>

#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_gale_manual.h"
#include "bindings/manual/jsb_template.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/storage/LocalStorage.h"

namespace {

// Fixed numbers of the messages (part of their text): the argument-count check, each argument's
// conversion and the entry's failure report.
struct StorageLines {
  int count;
  int invoke;
};
constexpr StorageLines kGetItemLines{251, 254};
constexpr StorageLines kRemoveItemLines{270, 273};
constexpr StorageLines kSetItemLines{293, 296};
constexpr StorageLines kClearLines{308, 311};
constexpr int kGetItemKeyLine = 240;
constexpr int kRemoveItemKeyLine = 265;
constexpr int kSetItemKeyLine = 284;
constexpr int kSetItemValueLine = 288;

// The store's file for this lifetime, and whether this lifetime has tried to open it.
std::string s_storagePath;
bool s_storageTried = false;

// Opens the store at the first call of a lifetime (a failure is logged once, and later calls
// find a closed store, as before).
void openStorage() {
  if (s_storageTried) return;
  s_storageTried = true;
  gale::localStorageInit(s_storagePath);
}

bool countIs(const se::ValueList& args, size_t expected, const StorageLines& lines) {
  openStorage();
  if (args.size() == expected) return true;
  se::logError("E/jsbridge (%d): [ERROR] (%s, %d): Invalid number of arguments\n", lines.count,
               kGaleManualSourcePath, lines.count);
  return false;
}

// Arguments are read in their text form (a reading that never fails today); a failed reading
// would be reported at the argument's fixed line.
bool readText(const se::Value& value, const char* body, int line, std::string* text) {
  if (seval_to_std_string(value, text)) return true;
  jsb::reportDetail(kGaleManualSourcePath, line, body, "Error processing arguments");
  return false;
}

bool JSB_localStorageGetItem(se::CallState& s) {
  const se::ValueList& args = s.args();
  if (!countIs(args, 1, kGetItemLines)) return false;
  std::string key, value;
  if (!readText(args[0], "JSB_localStorageGetItem", kGetItemKeyLine, &key)) return false;
  if (gale::localStorageGetItem(key, &value)) {
    s.rval().setString(value);
  } else {
    s.rval().setNull();
  }
  return true;
}

bool JSB_localStorageRemoveItem(se::CallState& s) {
  const se::ValueList& args = s.args();
  if (!countIs(args, 1, kRemoveItemLines)) return false;
  std::string key;
  if (!readText(args[0], "JSB_localStorageRemoveItem", kRemoveItemKeyLine, &key)) return false;
  gale::localStorageRemoveItem(key);
  return true;
}

bool JSB_localStorageSetItem(se::CallState& s) {
  const se::ValueList& args = s.args();
  if (!countIs(args, 2, kSetItemLines)) return false;
  std::string key, value;
  if (!readText(args[0], "JSB_localStorageSetItem", kSetItemKeyLine, &key) ||
      !readText(args[1], "JSB_localStorageSetItem", kSetItemValueLine, &value))
    return false;
  gale::localStorageSetItem(key, value);
  return true;
}

bool JSB_localStorageClear(se::CallState& s) {
  if (!countIs(s.args(), 0, kClearLines)) return false;
  gale::localStorageClear();
  return true;
}

#define STORAGE_ENTRY(body, lines)                                                 \
  void body##_entry(const v8::FunctionCallbackInfo<v8::Value>& info) {             \
    jsb::runStaticEntry(info, body, #body, kGaleManualSourcePath, (lines).invoke); \
  }
STORAGE_ENTRY(JSB_localStorageGetItem, kGetItemLines)
STORAGE_ENTRY(JSB_localStorageRemoveItem, kRemoveItemLines)
STORAGE_ENTRY(JSB_localStorageSetItem, kSetItemLines)
STORAGE_ENTRY(JSB_localStorageClear, kClearLines)
#undef STORAGE_ENTRY

void closeLocalStorage() {
  gale::localStorageFree();
  s_storageTried = false;
}

}  // namespace

bool js_gale_manual_registerLocalStorage(se::Object* global) {
  se::Value sys;
  se::Object* sysObject = nullptr;
  if (global->getProperty("sys", &sys) && sys.isObject()) {
    sysObject = sys.toObject();
    sysObject->incRef();
  } else {
    sysObject = se::Object::createPlainObject();
    if (!sysObject) return false;
    global->setProperty("sys", se::Value(sysObject));
  }
  se::RootedObjectHolder sysHolder(sysObject);
  se::RootedObjectHolder storage(se::Object::createPlainObject());
  if (storage) {
    sysObject->setProperty("localStorage", se::Value(storage.get()));
    storage->defineFunction("getItem", JSB_localStorageGetItem_entry);
    storage->defineFunction("removeItem", JSB_localStorageRemoveItem_entry);
    storage->defineFunction("setItem", JSB_localStorageSetItem_entry);
    storage->defineFunction("clear", JSB_localStorageClear_entry);
  }
  // Joined as they are: a writable path ending in "/" gives "//", which names the same file.
  s_storagePath = gale::FileUtils::getInstance()->getWritablePath() + "/jsb.sqlite";
  s_storageTried = false;
  se::ScriptEngine::getInstance()->addBeforeCleanupHook(closeLocalStorage);
  se::ScriptEngine::getInstance()->flushPendingException();
  return true;
}
