#pragma once

#include <string>
#include <type_traits>
#include <typeinfo>

#include "engine/base/Ref.h"

namespace se {
class ScriptClass;
}

// Which script class stands for which native type.
//
// Every register function of the bindings records its class here under the run-time type name
// of its native type (`typeid(T).name()`); the native-to-script conversions ask here which class
// a new script object gets. The map points to classes that the script engine owns; it owns none.
//
// Lifetime: the map belongs to one run of the script engine. It is made by init() or, when the
// start-up did not call init(), by the first registration of the run; making it installs an
// after-cleanup hook on se::ScriptEngine that destroys it again. So the start-up needs to call
// nothing, and after a restart of the engine no class of an earlier run is ever found.
//
// One thread: the engine thread. No lock.
class ClassTypeMap {
 public:
  // Makes the map when it does not exist; true when it exists afterwards.
  static bool init();
  // Deletes the map (nothing when there is none).
  static void destroy();

  // Records `cls` for T unless T already has a class (the first registration wins).
  template <typename T>
  static void registerClass(se::ScriptClass* cls) {
    using Type = std::remove_cv_t<T>;
    emplace(typeid(Type).name(), cls, std::is_base_of<gale::Ref, Type>::value);
  }

  // The class for the exact dynamic type of `obj`, else the class for T, else null. There is no
  // walk up the native hierarchy: an object of an unregistered subclass gets T's class.
  template <typename T>
  static se::ScriptClass* find(T* obj) {
    using Type = std::remove_cv_t<T>;
    if constexpr (std::is_polymorphic<Type>::value) {
      if (obj) {
        if (se::ScriptClass* cls = findByType(typeid(*obj))) return cls;
      }
    }
    return findByType(typeid(Type));
  }

  // The class recorded under `typeName`, or null.
  static se::ScriptClass* findByTypeName(const std::string& typeName);
  // The class recorded under the name of `type`. Answers are remembered by the address of the
  // type's name (it lives as long as the program), so a conversion that runs every frame builds
  // and hashes no string.
  static se::ScriptClass* findByType(const std::type_info& type);
  // Adds (typeName, cls) unless typeName is present; false when nothing was added.
  // `nativeIsRef` records whether the natives of the class's objects are gale::Ref objects.
  static bool emplace(const std::string& typeName, se::ScriptClass* cls, bool nativeIsRef);
  // Whether `cls` was registered for a gale::Ref type (so its objects' natives are engine
  // objects keyed by their gale::Ref base, see native_ptr_key).
  static bool holdsRefNatives(const se::ScriptClass* cls);
  static bool exists();
};
