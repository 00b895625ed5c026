/*
 * Keeps one table from run-time type names to script classes for the current run of the script
 * engine, behind a single global pointer. Registration goes through emplace, which builds the
 * table on demand; lookups go from findByType through a cache keyed by name address to the string
 * table. Without a table, lookups answer null or false instead of creating one.
 */
#include "bindings/manual/jsb_classtype.h"

#include <unordered_map>
#include <unordered_set>

#include "bindings/jsbridge/v8/script_engine.h"

namespace {

struct ClassTypeRegistry {
  std::unordered_map<std::string, se::ScriptClass*> classes;
  // Classes registered for a gale::Ref type.
  std::unordered_set<const se::ScriptClass*> refClasses;
  // Answers already given for type names (typeid's, by address), misses included; forgotten
  // whenever a class is added.
  std::unordered_map<const char*, se::ScriptClass*> answeredByAddress;

  ClassTypeRegistry() : classes(8) { classes.max_load_factor(1.0f); }
};

ClassTypeRegistry* g_registry = nullptr;

}  // namespace

bool ClassTypeMap::init() {
  if (g_registry) return true;
  g_registry = new ClassTypeRegistry();
  // The classes die with this run of the engine; so does the map.
  se::ScriptEngine::getInstance()->addAfterCleanupHook([] { ClassTypeMap::destroy(); });
  return g_registry != nullptr;
}

void ClassTypeMap::destroy() {
  delete g_registry;
  g_registry = nullptr;
}

bool ClassTypeMap::exists() { return g_registry != nullptr; }

se::ScriptClass* ClassTypeMap::findByTypeName(const std::string& typeName) {
  if (!g_registry) return nullptr;
  auto it = g_registry->classes.find(typeName);
  return it == g_registry->classes.end() ? nullptr : it->second;
}

se::ScriptClass* ClassTypeMap::findByType(const std::type_info& type) {
  if (!g_registry) return nullptr;
  const char* typeName = type.name();
  // A hit may hold null: a remembered miss also spares the string lookup.
  auto known = g_registry->answeredByAddress.find(typeName);
  if (known != g_registry->answeredByAddress.end()) return known->second;
  se::ScriptClass* cls = findByTypeName(std::string(typeName));
  g_registry->answeredByAddress.emplace(typeName, cls);
  return cls;
}

bool ClassTypeMap::emplace(const std::string& typeName, se::ScriptClass* cls, bool nativeIsRef) {
  if (!cls || !init()) return false;
  // A name already present returns here, so a refused class never reaches refClasses.
  if (!g_registry->classes.emplace(typeName, cls).second) return false;
  // Remembered misses may now be wrong: a type asked about before its registration would otherwise
  // stay without a class.
  g_registry->answeredByAddress.clear();
  if (nativeIsRef) g_registry->refClasses.insert(cls);
  return true;
}

bool ClassTypeMap::holdsRefNatives(const se::ScriptClass* cls) {
  return g_registry && cls && g_registry->refClasses.count(cls) > 0;
}
