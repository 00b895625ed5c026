#pragma once

// ge.GLNode: a node drawn by script. Each time the engine draws it, the node queues a custom
// command; when the renderer runs it, the script object's `draw` function is called with the
// node as `this` and the node's transform as the top of the director's model-view stack, so
// the `gl` functions draw in the node's place.

#include <cstdint>

#include "engine/2d/Node.h"
#include "engine/renderer/RenderCommand.h"

namespace se {
class Object;
class ScriptClass;
}  // namespace se

class JSB_GLNode : public gale::Node {
 public:
  JSB_GLNode() = default;
  ~JSB_GLNode() override = default;

  // Queues the command with the node's global z and a copy of `transform`; a null renderer is
  // the director's. The command keeps the node alive until it has run.
  void draw(gale::Renderer* renderer, const gale::Mat4& transform, uint32_t flags) override;
  // What the command runs: the script `draw` (when the node has a script object whose `draw` is
  // a function of its own) between a push and a pop of the model-view stack, whatever the
  // function does.
  void drawScript(const gale::Mat4& transform, uint32_t flags);

 private:
  gale::CustomCommand _customCommand;
};

extern se::Object* js_gale_GLNode_prototype;
extern se::ScriptClass* js_gale_GLNode_class;

// Creates the script class GLNode on `ns` (ge), extendable, with `ctor` and the static `create`.
bool js_gale_GLNode_register(se::Object* ns);
