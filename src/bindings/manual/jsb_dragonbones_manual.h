#pragma once

// The hand-written DragonBones members, the shared world clock's script object, and the life of
// the kit's script objects: the kit's release hook unbinds the script object of every kit object
// it pools or deletes, and after every cleanup of the script engine the kit is reset (shared
// factory and clock) and its remaining objects deleted, armatures first.
//
// Engine thread only.

namespace se {
class Object;
}

namespace dragonBones {
class BaseObject;
}

// Registration entry 13 (after entry 12, js_gale_dragonbones_register_all).
bool js_dragonbones_manual_register_all(se::Object* global);

// The kit's object-release hook: code 0 pooled, 1 destroyed; both unbind alike.
void jsb_dragonbones_onObjectReleased(dragonBones::BaseObject* object, int code);

// The script engine's after-cleanup function: resets the kit's shared state, deletes the kit
// objects still alive and logs what it could not.
void jsb_dragonbones_cleanupLiveObjects();
