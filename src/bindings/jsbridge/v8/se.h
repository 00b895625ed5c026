#pragma once

// The engine abstraction over V8: everything the bindings and the start-up use.
#include "bindings/jsbridge/v8/binding_entry.h"
#include "bindings/jsbridge/v8/call_state.h"
#include "bindings/jsbridge/v8/helpers.h"
#include "bindings/jsbridge/v8/log.h"
#include "bindings/jsbridge/v8/mapping.h"
#include "bindings/jsbridge/v8/object.h"
#include "bindings/jsbridge/v8/rooted_object_holder.h"
#include "bindings/jsbridge/v8/scalar_rules.h"
#include "bindings/jsbridge/v8/script_class.h"
#include "bindings/jsbridge/v8/script_engine.h"
#include "bindings/jsbridge/v8/value.h"
