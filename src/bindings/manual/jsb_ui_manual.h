#pragma once

namespace se {
class Object;
}

// Registration entry 9 (after the geui classes of entry 8): setDelegate on geui.EditBox. The
// delegate is any script object; its methods "editBoxEditingDidBegin", "editBoxEditingDidEnd",
// "editBoxTextChanged" (with the whole text) and "editBoxEditingReturn" hear the box's editing,
// with the box's script object as their first argument and the delegate as `this`.
bool js_gale_ui_manual_register_all(se::Object* global);
