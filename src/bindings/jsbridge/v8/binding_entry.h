#pragma once

#include <v8.h>

#include "bindings/jsbridge/v8/call_state.h"
#include "bindings/jsbridge/v8/helpers.h"
#include "bindings/jsbridge/v8/log.h"

namespace se {

// The body of a script-visible native function: true on success.
using BindingBody = bool (*)(CallState& state);

// Runs `body` (bool(CallState&)) for one native call: the arguments converted into a pooled
// list, `nativeThis` as the call's native receiver; the state's result becomes the call's
// result (undefined unless the body set one, as rval() or as a direct result). Arguments whose
// bit is set in `unread` reach the body as undefined. The caller holds a handle scope.
template <typename Body>
bool runWithCallState(const v8::FunctionCallbackInfo<v8::Value>& info, void* nativeThis,
                      Body&& body, uint32_t unread = 0) {
  auto run = [&](const ValueList& args) {
    CallState state(nativeThis, args);
    const bool ok = body(state);
    if (!state.directResult().IsEmpty())
      info.GetReturnValue().Set(state.directResult());
    else
      internal::setCallResult(state.rval(), info);
    return ok;
  };
  if (info.Length() == 0) return run(EmptyValueList);
  ArgumentList args;
  internal::toValueList(info, &args.get(), unread);
  return run(args.get());
}

// The entry of a script-visible native function: finds the native `this`, runs the body and
// reports a failed body. Script never sees an exception from a failed body.
inline void runFunctionEntry(const v8::FunctionCallbackInfo<v8::Value>& info, BindingBody body,
                             const char* name, const char* file, int line) {
  v8::HandleScope scope(info.GetIsolate());
  if (!runWithCallState(info, internal::getPrivate(info.GetIsolate(), info.This()), body))
    logError("E/jsbridge (%d): [ERROR] Failed to invoke %s, location: %s:%d\n", line, name, file,
             line);
}

}  // namespace se

// Declares `body##_entry` running `body` through the shared entry.
#define SE_BIND_FUNC(body)                                               \
  void body##_entry(const v8::FunctionCallbackInfo<v8::Value>& info) {   \
    ::se::runFunctionEntry(info, body, #body, SE_SOURCE_PATH, __LINE__); \
  }
