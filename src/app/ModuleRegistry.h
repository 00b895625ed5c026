#pragma once

#include <cstddef>

#include "bindings/jsbridge/v8/se.h"

// The registration list: the 29 entries that install the script interface, in their fixed
// order, framed by the two boot scripts; plus the engine hooks around them.
struct ModuleEntry {
  int position;                           // 1..29, the entry's place in the list
  const char* name;                       // the registration function's name
  se::ModuleRegisterFunction function;    // null while that part of the interface is not built
};

// The table in list order. Entries without a function are left out of the list.
const ModuleEntry* moduleEntries(std::size_t* count);

// Adds the hooks and the present entries to the script engine, in order. Always true.
bool registerScriptModules();

// Entries 2 and 29: run "script/jsb_prepare.js" and "script/jsb_boot.js"; a failing script
// does not stop the list.
bool runPrepareScript(se::Object* global);
bool runBootScript(se::Object* global);
