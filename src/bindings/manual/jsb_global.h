#pragma once

// The global script environment: the first registration of the module list, the namespace
// objects that later registrations fill, the global functions every game script counts on, and
// the reader through which the script engine gets every script text.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace se {
class Object;
}

namespace gale {
class EventDispatcher;
}

// ---- Start-up seam -----------------------------------------------------------------------------
//
// What the global functions need of the running application and its director. The start-up
// fills it (setGlobalEnvironmentHooks) before the script engine starts; the bindings never include
// the director. An empty member means "no such service": the function then does only its script
// side, as listed per member.
struct GlobalEnvironmentHooks {
  // __getPlatform(): the application's target platform number. Empty: kWindowsDesktopPlatform.
  std::function<int()> targetPlatform;
  // __restartVM(): asks the director to restart the virtual machine. The restart happens later,
  // from the main loop (engine cleanup, then the launch sequence again). Empty: nothing happens.
  std::function<void()> restartDirector;
  // close(): ends the director. Empty: nothing is ended.
  std::function<void()> endDirector;
  // close(): the director's event dispatcher and the name of its after-draw event. The script
  // engine is cleaned up from the next after-draw event, never inside the script call. An empty
  // member, a null dispatcher or an empty name: no clean-up is scheduled.
  std::function<gale::EventDispatcher*()> eventDispatcher;
  std::string afterDrawEventName;
};

// The platform number that __getPlatform reports when the start-up gives none: the host offers
// the game the Windows desktop's script interface, so games take their Windows paths.
constexpr int kWindowsDesktopPlatform = 0;

// Replaces the hooks (copied). Main thread; takes effect for the next script call.
void setGlobalEnvironmentHooks(const GlobalEnvironmentHooks& hooks);
const GlobalEnvironmentHooks& getGlobalEnvironmentHooks();

// ---- Registration ------------------------------------------------------------------------------

// Registration entry 1: require, the namespace objects ge, jsb, __jsc__ and gl (kept until the
// engine's cleanup ends), the point functions and assert on ge, the diagnostics on __jsc__, the
// platform, version, restart, validity and close functions, and performance.now. Always true.
bool js_global_register_all(se::Object* global);

// The object global[name] with one more reference when it is an object; otherwise a new plain
// object stored as global[name], whose creation reference is handed out. Always true.
bool getOrCreateNamespaceObject(const char* name, se::Object* global, se::Object** out);

// The same as a returned new reference (the caller gives it back); null when no object could be
// made.
se::Object* getOrCreateNamespace(se::Object* global, const char* name);

// The after-cleanup hook of js_global_register_all: gives back the namespace references, in the
// order ge, jsb, __jsc__, gl, and empties the slots.
void releaseNamespaceObjects();

// The namespace objects of the running virtual machine, without a reference for the caller;
// null before entry 1 has run and after the engine's cleanup.
se::Object* geNamespaceObject();
se::Object* jsbNamespaceObject();
se::Object* jscNamespaceObject();
se::Object* glNamespaceObject();

// Copies the game's ge.Class.extend onto the class nsName.className, so script can subclass
// it; false (and nothing copied) while the game has not defined ge.Class.extend or the class is
// missing. Everything is looked up at the time of the call.
bool makeClassExtendable(const char* nsName, const char* className);

// ---- Script files ------------------------------------------------------------------------------
//
// A requested script P may be stored as P's base + ".jsc2" or + ".jsc" (tested in that order with
// the engine's file utilities, so every search path applies); otherwise P itself is read. A stored
// form holds script text or gzip-compressed script text: the suffix only selects the file and the
// gzip header alone decides inflation. A plain file is read as it is. Nothing is cached.
//
// All on the main thread.

// P without the extension of its last path component ("a/b.js" -> "a/b"). A dot that starts the
// last component is not an extension (".config" stays), and dots in folder names never count
// ("data.old/app" stays).
std::string stripFileExtension(const std::string& path);

// The engine delegate's readData: hands the script's bytes to `receiver`, at most once, before
// returning. A missing plain file gives (null, 0); a stored form that cannot be read or inflated
// is reported and the receiver is not called.
void readScriptFileData(const std::string& path,
                        const std::function<void(const uint8_t*, size_t)>& receiver);
// The engine delegate's readString: the script text, or "" (missing file, or a stored form that
// cannot be read or inflated, which is reported).
std::string readScriptFileText(const std::string& path);
// The engine delegate's fileExists: whether P itself exists; stored forms do not count.
bool isScriptFileExist(const std::string& path);
// The engine delegate's fullPath: the full path of the stored form that would be read, else of P.
std::string getScriptFullPath(const std::string& path);

// Hands the four operations above to the script engine, once per process; later calls (a
// restart runs the start-up again) change nothing.
void installScriptFileDelegate();

// Runs one script file in the global scope through the engine; false when the engine is not
// running, the text is empty or unreadable, or the script fails to compile or run.
bool runScriptFile(const std::string& path);
