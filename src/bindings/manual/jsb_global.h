#pragma once

namespace se {
class Object;
}

// Copies the game's ge.Class.extend onto the class nsName.className, so script can subclass
// it; false (and nothing copied) while the game has not defined ge.Class.extend.
bool makeClassExtendable(const char* nsName, const char* className);

// The namespace object `name` of the global object, created when absent.
// Returns a new reference (the caller gives it back).
se::Object* getOrCreateNamespace(se::Object* global, const char* name);
