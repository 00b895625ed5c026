#include "bindings/manual/jsb_global.h"

#include "bindings/jsbridge/v8/se.h"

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

se::Object* getOrCreateNamespace(se::Object* global, const char* name) {
  se::Value existing;
  if (global->getProperty(name, &existing) && existing.isObject()) {
    se::Object* object = existing.toObject();
    object->incRef();
    return object;
  }
  se::Object* created = se::Object::createPlainObject();
  if (!created) return nullptr;
  created->root();
  global->setProperty(name, se::Value(created, false));
  created->unroot();
  return created;
}
