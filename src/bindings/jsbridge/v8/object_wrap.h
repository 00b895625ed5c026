#pragma once

#include <v8.h>

#include <cstddef>
#include <cstdint>

namespace se {

class Object;

// The V8 side of one se::Object: a persistent handle that is weak unless referenced, the
// native pointer it wraps, and the callback that learns when V8 collected the object.
//
// V8 allows no API calls in the first pass of a weak callback, so the first pass only resets
// the handle and queues the record; the native work runs in the second pass, or when the
// queue is drained after a collection or a frame. A record destroyed while queued removes
// itself from the queue, so a queued finalization never reaches freed memory.
class V8ObjectHandle {
 public:
  // Called with the wrapped native pointer and the se::Object that owns this handle.
  using FinalizeCallback = void (*)(void* native, Object* owner);

  explicit V8ObjectHandle(Object* owner) : _owner(owner) {}
  ~V8ObjectHandle();
  V8ObjectHandle(const V8ObjectHandle&) = delete;
  V8ObjectHandle& operator=(const V8ObjectHandle&) = delete;

  // Holds `object` weakly, disposing a previous handle; `referenced` holds it strongly with one
  // reference taken instead (the same as ref() right after, without making it weak first).
  void init(v8::Isolate* isolate, v8::Local<v8::Object> object, bool referenced = false);
  void makeWeak();
  void ref();
  void unref();
  // Stores the native pointer, also in internal field 0 when the object has one.
  void wrap(void* nativeObject);
  // The same for a caller that holds the object already and knows it has internal fields.
  void wrapInstance(void* nativeObject, v8::Local<v8::Object> object) {
    _nativeObject = nativeObject;
    object->SetAlignedPointerInInternalField(0, nativeObject);
  }
  void setNativeObject(void* nativeObject) { _nativeObject = nativeObject; }
  void setFinalizeCallback(FinalizeCallback callback) { _finalizeCallback = callback; }
  void dispose();

  v8::Local<v8::Object> handle(v8::Isolate* isolate) const {
    if (_handle.IsEmpty()) return v8::Local<v8::Object>();
    return _handle.Get(isolate ? isolate : v8::Isolate::GetCurrent());
  }
  v8::Global<v8::Object>& persistent() { return _handle; }
  bool isEmpty() const { return _handle.IsEmpty(); }
  void* nativeObject() const { return _nativeObject; }
  int32_t refs() const { return _refs; }

  // Runs the native work of every collection queued so far (re-entrant calls are absorbed
  // by the outer loop). Safe to call at any time on the engine thread.
  static void drainPendingFinalizations();
  // Forgets every queued finalization without running it (engine cleanup).
  static void discardPendingFinalizations();
  static size_t pendingFinalizationCount();

 private:
  static void onWeak(const v8::WeakCallbackInfo<V8ObjectHandle>& info);
  static void onSecondPass(const v8::WeakCallbackInfo<V8ObjectHandle>& info);

  int32_t _refs = 0;
  v8::Global<v8::Object> _handle;
  void* _nativeObject = nullptr;
  FinalizeCallback _finalizeCallback = nullptr;
  Object* _owner;
  size_t _pendingIndex = 0;  // in the queue, while pending
  bool _pending = false;
};

}  // namespace se
