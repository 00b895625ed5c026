#pragma once

// The hand-written DragonBones members, the shared world clock's script object, and the life of
// the kit's script objects: the kit's release hook unbinds the script object of every kit object
// it pools or deletes, and after every cleanup of the script engine the kit is reset (shared
// factory and clock) and its remaining objects deleted, armatures first.
//
// Engine thread only.

namespace se {
class CallState;
class Object;
}  // namespace se

namespace jsb {
struct ReportSite;
}

namespace dragonBones {
class BaseObject;
class Bone;
class BoneData;
class Matrix;
class SlotData;
class TransformObject;
class Armature;
}  // namespace dragonBones

// Registration entry 13 (after entry 12, js_gale_dragonbones_register_all).
bool js_dragonbones_manual_register_all(se::Object* global);

// The kit's object-release hook: code 0 pooled, 1 destroyed; both unbind alike.
void jsb_dragonbones_onObjectReleased(dragonBones::BaseObject* object, int code);

// The script engine's after-cleanup function: resets the kit's shared state, deletes the kit
// objects still alive and logs what it could not.
void jsb_dragonbones_cleanupLiveObjects();

// Hand-written steps of generated members (their class tables name them). Each refusal is
// reported from the member's own site; the kit is left unchanged.

// returnToPool: an object another kit object owns, a factory holds, or (skeleton data) live
// armatures still read is "in use".
bool jsb_dragonbones_checkReturnToPool(se::CallState& s, const jsb::ReportSite& site,
                                       dragonBones::BaseObject* object);
// _setParent: the parent must be in the object's armature and not the object or below it.
bool jsb_dragonbones_checkSetParent(se::CallState& s, const jsb::ReportSite& site,
                                    dragonBones::TransformObject* object,
                                    dragonBones::Bone* parent);
// _setArmature: the object's parent (and a bone's IK target) must be in the new armature.
bool jsb_dragonbones_checkSetArmature(se::CallState& s, const jsb::ReportSite& site,
                                      dragonBones::TransformObject* object,
                                      dragonBones::Armature* armature);
// The object's own matrix, whose script object is unbound with the object's.
bool jsb_dragonbones_getGlobalTransformMatrix(se::CallState& s,
                                              dragonBones::TransformObject* object);
// Copies the values of `matrix` into the object's own matrix (null is refused).
bool jsb_dragonbones_assignGlobalTransformMatrix(se::CallState& s, const jsb::ReportSite& site,
                                                 dragonBones::TransformObject* object,
                                                 dragonBones::Matrix* matrix);
// Parents of bone and slot data: a bone data of the same armature data, never a loop; null
// clears the parent.
bool jsb_dragonbones_assignBoneDataParent(se::CallState& s, const jsb::ReportSite& site,
                                          dragonBones::BoneData* bone,
                                          dragonBones::BoneData* parent);
bool jsb_dragonbones_assignSlotDataParent(se::CallState& s, const jsb::ReportSite& site,
                                          dragonBones::SlotData* slot,
                                          dragonBones::BoneData* parent);
