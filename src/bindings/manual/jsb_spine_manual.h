#pragma once

// The global script class TrackEntry over the Spine kit's track entries (registration entry 11)
// and the kit's free hook that unbinds an entry's script object just before the kit frees it.
//
// One script object per native entry (spTrackEntry_to_seval), rooted from its making until the
// kit frees the entry; afterwards it is an ordinary object without a native, and every member
// reports "Invalid Native Object". `new TrackEntry()` from script makes such an object.

namespace se {
class Object;
class ScriptClass;
}  // namespace se

struct spTrackEntry;

extern se::Object* jsb_spine_TrackEntry_prototype;
extern se::ScriptClass* jsb_spine_TrackEntry_class;

// Registers TrackEntry on `global` and installs the free hook; always true.
bool jsb_spine_TrackEntry_register(se::Object* global);
bool js_spine_manual_register_all(se::Object* global);

// The kit's free hook: the entry's script object, if script ever received one, is unbound.
void jsb_spine_onTrackEntryFreed(spTrackEntry* entry);
