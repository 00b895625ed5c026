#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_template.h"

namespace jsb {

// A script function that a native service calls back at most once: when a recording has
// played, when a login has finished. The function (and the object it was handed to) stay rooted
// while native code holds the callback, and are let go as soon as it has been called, or when
// native code drops its last copy (a later request replaced it). Only the engine thread enters
// script: a call made on another thread is handed to the main loop and made there. A callback
// that outlives the run of the script engine it came from (a restart in between) is dropped,
// never called into the new one.
class OnceCallback : public std::enable_shared_from_this<OnceCallback> {
 public:
  // Runs the body with the kept function; it converts the arguments and makes the call.
  using Call = std::function<void(const ScriptCallback& callback)>;

  // The callback for a script function argument; null for anything else (the service then has
  // no one to tell). Called in a binding body, on the engine thread.
  static std::shared_ptr<OnceCallback> read(se::CallState& state, const se::Value& arg);

  // The first run calls (now on the engine thread, else at the next frame); later runs do
  // nothing. Any thread.
  void run(Call call);

  ~OnceCallback();
  OnceCallback(const OnceCallback&) = delete;
  OnceCallback& operator=(const OnceCallback&) = delete;

 private:
  OnceCallback() = default;
  void callNow(const Call& call);
  // Lets the function go; on the engine thread only.
  void release();

  ScriptCallback _callback;
  std::thread::id _engineThread;
  std::atomic<bool> _claimed{false};
};

}  // namespace jsb
