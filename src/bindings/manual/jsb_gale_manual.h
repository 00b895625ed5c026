#pragma once

// Registration entry 5: everything written by hand for the engine-core classes, added once the
// generated classes exist. Each step lives in the unit of its family; this entry runs them in a
// fixed order:
//   1. the property-list parser's getInstance and parse
//   2. sys.localStorage
//   3. create() on the event-listener classes
//   4. the action helpers
//   5. no-op retain/release on the reference-counted prototypes
//   6. Texture2D.setTexParameters and TMXLayer.getTiles
//   7. the touch dispatch hooks (touch objects rooted from began to ended)
//   8. the texture, program and program-state cache hooks
// The results of steps 2 to 5 are not looked at; the entry always succeeds.

namespace se {
class Object;
}

bool js_gale_manual_register_all(se::Object* global);

// The source file that the reports of every step name, whichever unit holds the step's code:
// the file and the fixed line numbers are part of the messages.
constexpr const char* kGaleManualSourcePath = "src/bindings/manual/jsb_gale_manual.cpp";

// Step 1 (jsb_plist_parser): ge.PlistParser.getInstance and parse, which turns property-list
// text into a script object.
bool js_gale_manual_registerPlistParser(se::Object* global);

// Step 2 (jsb_local_storage): sys.localStorage (getItem, removeItem, setItem, clear) over the
// engine's store in "jsb.sqlite" under the writable path, opened by the lifetime's first storage
// call and closed by a before-cleanup hook, so each lifetime of the virtual machine sees what
// earlier ones stored.
bool js_gale_manual_registerLocalStorage(se::Object* global);

// Step 4 (jsb_gale_manual_actions): repeat, repeatForever, _speed and easing on
// ge.ActionInterval, ge.CallFunc.create and initWithFunction, and create and initWithDuration of
// the Bezier and spline moves.
bool js_gale_manual_registerActions(se::Object* global);

// Step 5: "retain" and "release" that do nothing, on the prototypes of the engine's
// reference-counted classes that script sees (those already registered). Script may call them;
// the engine's counts stay managed by the bindings and finalizers alone.
bool js_gale_manual_addRetainRelease(se::Object* global);

// Step 6, its texture part (jsb_texture_manual): Texture2D.setTexParameters(minFilter,
// magFilter, wrapS, wrapT).
bool js_gale_manual_registerTexParameters(se::Object* global);

// Step 6, its tile-layer part (jsb_tilemap_manual): TMXLayer.getTiles(), a copy of the layer's
// tile values as a Uint32Array.
bool js_gale_manual_registerTiles(se::Object* global);

// Step 8, its texture part (jsb_texture_manual): the texture cache's create and destroy hooks.
// A texture a cache with a script object creates gets its script object at once, kept alive by
// the cache's object until the texture leaves the cache; such a texture held by nothing else
// counts as unused.
void js_gale_manual_installTextureHooks();

// Step 8, its program part (jsb_glprogram_manual): the program cache's and the program-state
// cache's create and destroy hooks. A program in a cache that has a script object is kept alive
// by that object while it stays in the cache; a shared state the state cache makes gets its
// script object at once, kept alive by the global object while it stays in the cache.
void js_gale_manual_installGLProgramHooks();

// ShaderCache.getInstance() made the shared cache's script object: the programs it already holds
// (and the shared states) are linked as if they had just come in.
namespace gale {
class GLProgramCache;
class GLProgramState;
class Node;
}  // namespace gale
void js_gale_manual_onShaderCacheBound(gale::GLProgramCache* cache);

// A node's script object keeps the script object of the program state it holds (which keeps the
// state's callbacks), while the node is shown (jsb_node_keep): a state of its own that no
// variable holds keeps its callbacks, and one whose callbacks reach its node goes with the node's
// scene. Taken where script meets the node's state: Node.setGLProgramState (the state handed
// over) and Node.getGLProgramState (the state held); the one kept before is let go. Checks of the
// generated rows: they never refuse.
namespace se {
class CallState;
}
namespace jsb {
struct ReportSite;
}
bool js_gale_manual_keepGivenProgramState(se::CallState& s, const jsb::ReportSite& site,
                                          gale::Node* node, gale::GLProgramState* state);
bool js_gale_manual_keepHeldProgramState(se::CallState& s, const jsb::ReportSite& site,
                                         gale::Node* node);
