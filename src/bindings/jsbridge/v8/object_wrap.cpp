/*
 * Keeps a persistent handle weak while its reference count is zero and strong otherwise, and turns
 * V8's collection notice into a native finalizer call. The first weak pass empties the handle and
 * queues the record; the second pass drains the whole queue, not just its own record. The queue
 * and its live count are shared by all records without locking.
 */
#include "bindings/jsbridge/v8/object_wrap.h"

#include <vector>

namespace se {

namespace {
// Records whose object was collected, in order; a record destroyed meanwhile leaves a null.
std::vector<V8ObjectHandle*> g_pending;
size_t g_pendingLive = 0;  // entries not null
bool g_draining = false;
}  // namespace

V8ObjectHandle::~V8ObjectHandle() {
  if (_pending) {
    // The slot is nulled, not erased, so the indices stored in other queued records stay valid.
    g_pending[_pendingIndex] = nullptr;
    --g_pendingLive;
  }
  dispose();
}

void V8ObjectHandle::init(v8::Isolate* isolate, v8::Local<v8::Object> object, bool referenced) {
  dispose();
  _handle.Reset(isolate, object);
  if (referenced) {
    _refs = 1;
  } else {
    makeWeak();
  }
}

void V8ObjectHandle::makeWeak() {
  if (_handle.IsEmpty()) return;
  _handle.SetWeak(this, onWeak, v8::WeakCallbackType::kParameter);
}

void V8ObjectHandle::ref() {
  // Only the step from 0 to 1 changes the handle's strength; later references just count.
  if (!_handle.IsEmpty() && _refs == 0) _handle.ClearWeak();
  ++_refs;
}

void V8ObjectHandle::unref() {
  if (_refs <= 0) return;
  if (--_refs == 0) makeWeak();
}

void V8ObjectHandle::wrap(void* nativeObject) {
  _nativeObject = nativeObject;
  if (_handle.IsEmpty()) return;
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Object> object = _handle.Get(isolate);
  if (object->InternalFieldCount() > 0) object->SetAlignedPointerInInternalField(0, nativeObject);
}

void V8ObjectHandle::dispose() {
  // A weak handle needs no ClearWeak first: destroying it drops its callback too.
  _handle.Reset();
}

void V8ObjectHandle::onWeak(const v8::WeakCallbackInfo<V8ObjectHandle>& info) {
  V8ObjectHandle* self = info.GetParameter();
  // V8 requires the handle to be reset in this first pass.
  self->_handle.Reset();
  if (!self->_finalizeCallback || !self->_nativeObject) return;
  self->_pending = true;
  self->_pendingIndex = g_pending.size();
  g_pending.push_back(self);
  ++g_pendingLive;
  info.SetSecondPassCallback(onSecondPass);
}

void V8ObjectHandle::onSecondPass(const v8::WeakCallbackInfo<V8ObjectHandle>&) {
  drainPendingFinalizations();
}

void V8ObjectHandle::drainPendingFinalizations() {
  if (g_draining) return;
  g_draining = true;
  // Finalizers may queue more records or destroy queued ones; both are seen by index.
  for (size_t i = 0; i < g_pending.size(); ++i) {
    V8ObjectHandle* record = g_pending[i];
    if (!record) continue;
    g_pending[i] = nullptr;
    --g_pendingLive;
    // Cleared before the callback, which may destroy the record: its destructor would otherwise
    // lower the live count twice. With three queued, if the first finalizer destroys the third,
    // the count goes 3, 2, 1 and slot 2 is skipped.
    record->_pending = false;
    if (record->_finalizeCallback) record->_finalizeCallback(record->_nativeObject, record->_owner);
  }
  g_pending.clear();
  g_pendingLive = 0;
  g_draining = false;
}

void V8ObjectHandle::discardPendingFinalizations() {
  // Unmarked so that later destructors don't index the emptied queue.
  for (V8ObjectHandle* record : g_pending)
    if (record) record->_pending = false;
  g_pending.clear();
  g_pendingLive = 0;
}

size_t V8ObjectHandle::pendingFinalizationCount() { return g_pendingLive; }

}  // namespace se
