#pragma once

#include "bindings/jsbridge/v8/se.h"

// Registration entry 27: jsb.loadRemoteImg, jsb.initRemoteImg, jsb.initTextureAsync, and the
// no-op retain/release of ge.AssetsManager and ge.Manifest.
bool js_gale_extension_manual_register_all(se::Object* global);
