// Shared helpers of the binding template (see jsb_template.h).
#include "bindings/jsbridge/v8/se.h"
