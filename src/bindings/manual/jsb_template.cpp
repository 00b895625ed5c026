#include "bindings/manual/jsb_template.h"

#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_node_keep.h"

#include <vector>

namespace jsb {

void reportFunction(const char* file, int line, const char* name, const char* what) {
  gale::log("jsb: ERROR: File %s: Line: %d, Function: %s", file, line, name);
  gale::log("%s%s", name, what);
}

void reportDetail(const char* file, int line, const char* name, const char* text) {
  gale::log("jsb: ERROR: File %s: Line: %d, Function: %s", file, line, name);
  gale::log("%s", text);
}

void reportFailedInvoke(const char* name, const char* file, int line) {
  se::logError("E/jsbridge (%d): [ERROR] Failed to invoke %s, location: %s:%d\n", line, name, file,
               line);
}

bool classDerivesFrom(se::ScriptClass* cls, se::ScriptClass* base) {
  return cls && cls->derivesFrom(base);
}

bool isReceiverOf(v8::Local<v8::Object> self, void* native, se::ScriptClass* cls) {
  if (!native) return false;
  if (!cls) return true;
  if (classDerivesFrom(se::ScriptClass::ofInstance(self), cls)) return true;
  auto it = se::NativePtrToObjectMap::find(native);
  return it != se::NativePtrToObjectMap::end() && classDerivesFrom(it->second->scriptClass(), cls);
}

namespace {

template <typename Info>
void* nativeOfReceiver(const Info& info, se::ScriptClass* cls) {
  v8::Local<v8::Object> self = info.This();
  // The common case first: an instance of the class (or of a subclass) carries its class and
  // its native in its internal fields.
  if (cls && classDerivesFrom(se::ScriptClass::ofInstance(self), cls))
    return se::internal::getPrivateOfInstance(self);
  void* native = se::internal::getPrivate(info.GetIsolate(), self);
  if (native && cls && !isReceiverOf(self, native, cls)) return nullptr;
  return native;
}

// Whether a constructor of `cls` called without `new` may bind its native into `self`: an
// instance of a script class only when `cls` is that class or derives from it (the members of
// the instance's class then read a native of their own type), any other object only when its
// prototypes lead to the class's prototype (a script subclass calling its parent's `ctor`).
bool mayConstructInto(v8::Local<v8::Object> self, se::ScriptClass* cls) {
  if (se::ScriptClass* own = se::ScriptClass::ofInstance(self)) return classDerivesFrom(cls, own);
  se::Object* proto = cls->getProto();
  if (proto == nullptr) return false;
  v8::Local<v8::Object> wanted = proto->v8Object();
  if (wanted.IsEmpty()) return false;
  v8::Local<v8::Value> link = self->GetPrototype();
  // Script chains are short; the bound only guards against a pathological one.
  for (int depth = 0; depth < 256 && link->IsObject(); ++depth) {
    v8::Local<v8::Object> next = link.As<v8::Object>();
    if (next->StrictEquals(wanted)) return true;
    if (next->IsProxy()) return false;
    link = next->GetPrototype();
  }
  return false;
}

}  // namespace

// V8 runs every function callback inside a handle scope of its own, which holds the handles
// of the body and of its result; the method and static entries open none besides.
void runMethodEntry(const v8::FunctionCallbackInfo<v8::Value>& info, se::BindingBody body,
                    se::ScriptClass* cls, const char* name, const char* file, int line,
                    uint32_t unread, void* readNative) {
  void* native = unread != 0 ? readNative : nativeOfReceiver(info, cls);
  if (!se::runWithCallState(info, native, body, unread)) reportFailedInvoke(name, file, line);
}

void runStaticEntry(const v8::FunctionCallbackInfo<v8::Value>& info, se::BindingBody body,
                    const char* name, const char* file, int line, uint32_t unread) {
  if (!se::runWithCallState(info, nullptr, body, unread)) reportFailedInvoke(name, file, line);
}

void runConstructorEntry(const v8::FunctionCallbackInfo<v8::Value>& info, se::ScriptClass* cls,
                         se::Object::FinalizeFunction finalizer, se::BindingBody make,
                         const char* name, const char* file, int line) {
  v8::HandleScope scope(info.GetIsolate());
  se::ArgumentList args;
  se::internal::toValueList(info, &args.get());
  v8::Local<v8::Object> self = info.This();
  // `ctor` on a receiver that already carries a native (called twice, or on another bound
  // object) is refused: binding a second native would orphan the first. So is a call without
  // `new`, whose receiver is the global object, and one on an object of another class (its
  // members would read this native as one of theirs). A Proxy cannot carry one at all.
  if (!info.IsConstructCall() &&
      (self->IsProxy() || se::internal::getPrivate(info.GetIsolate(), self) ||
       self->StrictEquals(info.GetIsolate()->GetCurrentContext()->Global()) ||
       !mayConstructInto(self, cls))) {
    reportFailedInvoke(name, file, line);
    return;
  }
  se::Object* object = se::Object::wrapNewScriptObject(cls, self);
  if (!object) return;
  object->setFinalizer(finalizer);
  {
    se::CallState state(object, args.get());
    if (!make(state)) reportFailedInvoke(name, file, line);
  }
  se::Value ctor;
  if (object->getProperty("_ctor", &ctor) && ctor.isObject() && ctor.toObject()->isFunction())
    ctor.toObject()->call(args.get(), object, nullptr);
  // A bound native owns the creation reference; without one the wrapper is not needed.
  if (!object->getPrivateData()) object->decRef();
}

void runGetterEntry(const v8::PropertyCallbackInfo<v8::Value>& info, se::BindingBody body,
                    se::ScriptClass* cls, const char* name, const char* file, int line) {
  v8::HandleScope scope(info.GetIsolate());
  se::CallState state(nativeOfReceiver(info, cls));
  if (!body(state)) reportFailedInvoke(name, file, line);
  if (!state.directResult().IsEmpty())
    info.GetReturnValue().Set(state.directResult());
  else
    se::internal::setCallResult(state.rval(), info);
}

void runSetterEntry(v8::Local<v8::Value> value, const v8::PropertyCallbackInfo<void>& info,
                    se::BindingBody body, se::ScriptClass* cls, const char* name, const char* file,
                    int line) {
  v8::HandleScope scope(info.GetIsolate());
  se::Value converted;
  se::internal::toValue(info.GetIsolate(), value, &converted);
  se::ArgumentList args;
  args.get().push_back(std::move(converted));
  se::CallState state(nativeOfReceiver(info, cls), args.get());
  if (!body(state)) reportFailedInvoke(name, file, line);
}

void finalizeRefCounted(gale::Ref* native) {
  if (!native) return;
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  engine->setInGarbageCollection(true);
  if (native->getReferenceCount() == 1)
    native->autorelease();
  else
    native->release();
  engine->setInGarbageCollection(false);
}

int32_t clampedLength(const std::string& text, int32_t size) {
  if (size < 0) return 0;
  return static_cast<size_t>(size) > text.size() ? static_cast<int32_t>(text.size()) : size;
}

void cutLooseWrapper(void* key, gale::Ref* ref) {
  auto it = se::NativePtrToObjectMap::find(key);
  if (it == se::NativePtrToObjectMap::end()) return;
  se::Object* object = it->second;
  object->clearPrivateData(true);
  while (object->isRooted()) object->unroot();
  if (ref) ref->release();
  // The binding's own reference on the script object, which its collection would have given
  // back had it still carried the native.
  object->decRef();
}

ScriptCallback readCallback(se::CallState& state, const se::Value& arg, bool keepAlive) {
  ScriptCallback callback;
  if (!arg.isObject() || !arg.toObject()->isFunction()) return callback;
  callback.jsThis.setObject(state.thisObject(), false);
  callback.jsFunc = arg;
  if (keepAlive) {
    if (callback.jsThis.isObject()) callback.jsThis.toObject()->keepAlive(arg.toObject());
  } else {
    arg.toObject()->root();
  }
  return callback;
}

std::shared_ptr<const ScriptCallback> readReleasingCallback(se::CallState& state,
                                                            const se::Value& arg, gale::Node* owner,
                                                            bool receiverKeeps) {
  ScriptCallback callback = readCallback(state, arg, true);
  if (!callback) return nullptr;
  // Not rooted: the node's script object keeps the function while the engine holds it, or the
  // receiver's object, which its own holders keep.
  bool kept = false;
  if (callback.jsThis.isObject()) {
    se::Object* receiver = callback.jsThis.toObject();
    se::Object* function = callback.jsFunc.toObject();
    if (owner) {
      keepForNode(owner, receiver, function);
      kept = true;
    } else if (receiverKeeps) {
      kept = keepWithObject(receiver, function);
    }
    if (kept) {
      function->incRef();
      callback.jsFunc.setObject(function, false);
      function->decRef();
    }
  }
  return std::shared_ptr<const ScriptCallback>(
      new ScriptCallback(std::move(callback)), [kept](const ScriptCallback* dropped) {
        if (kept) releaseForNode(dropped->jsThis.toObject(), dropped->jsFunc.toObject());
        se::ScriptEngine* engine = se::ScriptEngine::getInstance();
        // A finalizer may drop it inside a collection, where no script may run: the link then
        // goes with the receiver.
        if (engine->isValid() && !engine->inGarbageCollection() && dropped->jsThis.isObject()) {
          v8::HandleScope scope(engine->getIsolate());
          dropped->jsThis.toObject()->releaseKept(dropped->jsFunc.toObject());
        }
        delete dropped;
      });
}

ScriptCallback readHeldCallback(se::CallState& state, const se::Value& arg) {
  ScriptCallback callback;
  if (!arg.isObject() || !arg.toObject()->isFunction()) return callback;
  callback.jsThis.setObject(state.thisObject(), false);
  callback.jsFunc.setObject(arg.toObject(), true);
  return callback;
}

se::Object* heldMappedObject(void* key) {
  auto it = se::NativePtrToObjectMap::find(key);
  if (it == se::NativePtrToObjectMap::end()) return nullptr;
  return it->second->v8Object().IsEmpty() ? nullptr : it->second;
}

bool invokeCallback(const ScriptCallback& callback, const se::ValueList& args, se::Value* rval) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  engine->flushPendingException();
  if (!callback || !engine->isValid()) return false;
  v8::HandleScope scope(engine->getIsolate());
  se::Object* receiver = callback.jsThis.isObject() ? callback.jsThis.toObject() : nullptr;
  bool ok = callback.jsFunc.toObject()->call(args, receiver, rval);
  if (!ok) engine->flushPendingException();
  return ok;
}

}  // namespace jsb
