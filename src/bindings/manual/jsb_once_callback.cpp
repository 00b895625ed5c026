#include "bindings/manual/jsb_once_callback.h"

#include <utility>

#include "engine/base/MainThread.h"

namespace jsb {

namespace {

void postToEngineThread(std::function<void()> function) {
  gale::MainThread::post(std::move(function));
}

}  // namespace

std::shared_ptr<OnceCallback> OnceCallback::read(se::CallState& state, const se::Value& arg) {
  if (!arg.isObject() || !arg.toObject()->isFunction()) return nullptr;
  std::shared_ptr<OnceCallback> callback(new OnceCallback());
  callback->_engineThread = std::this_thread::get_id();
  callback->_callback.jsThis.setObject(state.thisObject(), true);
  callback->_callback.jsFunc.setObject(arg.toObject(), true);
  return callback;
}

void OnceCallback::run(Call call) {
  if (!call || _claimed.exchange(true)) return;
  if (std::this_thread::get_id() == _engineThread) {
    callNow(call);
    return;
  }
  postToEngineThread([self = shared_from_this(), call = std::move(call)] { self->callNow(call); });
}

void OnceCallback::callNow(const Call& call) {
  se::Object* function = _callback.jsFunc.toObject();
  // Released: the engine it belonged to was cleaned up (a restart) since it was handed over.
  if (function && !function->isReleased() && se::ScriptEngine::getInstance()->isValid())
    call(_callback);
  release();
}

void OnceCallback::release() {
  _callback.jsFunc.setUndefined();
  _callback.jsThis.setUndefined();
}

OnceCallback::~OnceCallback() {
  if (!_callback) return;
  if (std::this_thread::get_id() == _engineThread) {
    release();
    return;
  }
  // The last copy went on another thread: the function is let go on the engine thread.
  auto kept = std::make_shared<ScriptCallback>(std::move(_callback));
  postToEngineThread([kept = std::move(kept)] {});
}

}  // namespace jsb
