#pragma once

#include <v8.h>

#include "bindings/jsbridge/v8/call_state.h"
#include "bindings/jsbridge/v8/helpers.h"
#include "bindings/jsbridge/v8/log.h"

namespace se {

// The body of a script-visible native function: true on success.
using BindingBody = bool (*)(CallState& state);

// The entry of a script-visible native function: converts the arguments, finds the native
// `this`, runs the body, reports a failed body and hands the result to script (undefined
// unless the body set one). Script never sees an exception from a failed body.
inline void runFunctionEntry(const v8::FunctionCallbackInfo<v8::Value>& info, BindingBody body,
                             const char* name, const char* file, int line) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::HandleScope scope(isolate);
  ValueList args;
  args.reserve(10);
  internal::toValueList(info, &args);
  void* nativeThis = internal::getPrivate(isolate, info.This());
  CallState state(nativeThis, args);
  if (!body(state))
    logError("E/jsbridge (%d): [ERROR] Failed to invoke %s, location: %s:%d\n", line, name, file,
             line);
  internal::setCallResult(state.rval(), info);
}

}  // namespace se

// Declares `body##_entry` running `body` through the shared entry.
#define SE_BIND_FUNC(body)                                                               \
  void body##_entry(const v8::FunctionCallbackInfo<v8::Value>& info) {                   \
    ::se::runFunctionEntry(info, body, #body, SE_SOURCE_PATH, __LINE__);                 \
  }
