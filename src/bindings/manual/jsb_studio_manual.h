#pragma once

// sp._initSkeletonRenderer (registration entry 25): initialises an existing skeleton node from
// a skeleton JSON file, the text of an atlas and the textures of its pages, which script already
// holds ({pageName: ge.Texture2D}); a page the map lacks is loaded by the texture cache.

namespace se {
class CallState;
class Object;
}  // namespace se

bool js_studio_sp_initSkeletonRenderer(se::CallState& s);
// Defines sp._initSkeletonRenderer when `sp` is an object; always true.
bool js_studio_manual_register_all(se::Object* global);
