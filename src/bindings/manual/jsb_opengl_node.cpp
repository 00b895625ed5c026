/*
 * Lets a script object do the drawing of a scene node. When the node is drawn it only queues a
 * custom command; when the renderer runs that command, the node's script object is looked up and
 * its `draw` is called under the node's transform. The rest creates the native node for script
 * objects and registers the class, which derives from the Node prototype and so needs that
 * prototype to be set beforehand.
 */
#include "bindings/manual/jsb_opengl_node.h"

#include <new>

#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_classtype.h"
#include "bindings/manual/jsb_global.h"
#include "bindings/manual/jsb_template.h"
#include "engine/base/Director.h"
#include "engine/renderer/Renderer.h"

// Both stay null until registration has installed the class; the constructors and `create` read
// the class pointer.
se::Object* js_gale_GLNode_prototype = nullptr;
se::ScriptClass* js_gale_GLNode_class = nullptr;

namespace {

constexpr auto kModelView = gale::MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW;

// The function a GLNode's script object draws with: its own `draw`, or one a script class gave
// it. ge.Node's native draw, which every node inherits, is not one: calling it would only queue
// the node again.
bool findScriptDraw(se::Object* self, se::Value* draw) {
  if (!self->getProperty("draw", draw) || !draw->isObject() || !draw->toObject()->isFunction())
    return false;
  // Functions are compared by identity, so a script function that itself calls the native draw
  // still counts. Without a Node prototype there is nothing to compare with, and the function is
  // accepted.
  se::Value nodeDraw;
  if (js_gale_Node_prototype && js_gale_Node_prototype->getProperty("draw", &nodeDraw) &&
      nodeDraw.isObject() &&
      nodeDraw.toObject()->v8Object()->StrictEquals(draw->toObject()->v8Object()))
    return false;
  return true;
}

}  // namespace

void JSB_GLNode::draw(gale::Renderer* renderer, const gale::Mat4& transform, uint32_t flags) {
  renderer = rendererOrDirectors(renderer);
  if (!renderer) return;
  _customCommand.init(getGlobalZOrder());
  _customCommand.setOwner(this);
  // The capture copies the matrix, because the caller's reference may no longer be valid when the
  // renderer runs the command.
  _customCommand.func = [this, transform, flags]() { drawScript(transform, flags); };
  renderer->addCommand(&_customCommand);
}

// Runs from the render queue, some time after draw(), so the engine and the script object are
// looked up afresh. If either is gone, nothing is drawn.
void JSB_GLNode::drawScript(const gale::Mat4& transform, uint32_t /*flags*/) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (!engine->isValid()) return;
  engine->flushPendingException();
  // No script call need be on the stack here, so the scope gives the local handles made below a
  // place to live and frees them on return.
  v8::HandleScope scope(engine->getIsolate());
  auto it = se::NativePtrToObjectMap::find(this);
  if (it == se::NativePtrToObjectMap::end()) return;
  se::Value self(it->second);  // held for the call, whatever the script does to the node
  se::Value draw;
  if (!findScriptDraw(self.toObject(), &draw)) return;
  gale::Director* director = gale::Director::getInstance();
  director->pushMatrix(kModelView);
  // Replaces the top matrix instead of multiplying it. The push before it saves the renderer's
  // matrix, and the pop restores it.
  director->loadMatrix(kModelView, transform);
  // The result is not examined, so the pop that follows also runs after a script `draw` that
  // failed.
  draw.toObject()->call(se::EmptyValueList, self.toObject());
  director->popMatrix(kModelView);
}

namespace {

// The cast needs the private data to have been stored as a JSB_GLNode pointer, as `create` below
// does.
void js_JSB_GLNode_finalize(void* native) {
  jsb::finalizeRefCounted(static_cast<JSB_GLNode*>(native));
}

bool js_gale_GLNode_make(se::CallState& s) { return jsb::makeDefaultNative<JSB_GLNode>(s); }

void js_gale_GLNode_constructor_entry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  jsb::runConstructorEntry(info, js_gale_GLNode_class, js_JSB_GLNode_finalize, js_gale_GLNode_make,
                           "js_gale_GLNode_constructor", SE_SOURCE_PATH, __LINE__);
}

// The same construction offered as a method named `ctor`; only the name and line in its reports
// differ.
void js_gale_GLNode_ctor(const v8::FunctionCallbackInfo<v8::Value>& info) {
  jsb::runConstructorEntry(info, js_gale_GLNode_class, js_JSB_GLNode_finalize, js_gale_GLNode_make,
                           "js_gale_GLNode_ctor", SE_SOURCE_PATH, __LINE__);
}

bool js_gale_GLNode_create(se::CallState& s) {
  const size_t argc = s.args().size();
  if (argc != 0) {
    SE_LOGE_AT(108, "wrong number of arguments: %d, was expecting %d\n", static_cast<int>(argc), 0);
    return false;
  }
  // The new node's one reference goes to its script object, which the finalizer gives back.
  auto* node = new (std::nothrow) JSB_GLNode();
  if (!node) return false;
  se::Object* object = se::Object::createInstanceOf(js_gale_GLNode_class);
  // No script object took over the reference, so it is released here, or the node would leak.
  if (!object) {
    node->release();
    return false;
  }
  object->setPrivateData(node);
  s.rval().setObject(object);
  return true;
}

void js_gale_GLNode_create_entry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  jsb::runStaticEntry(info, js_gale_GLNode_create, "js_gale_GLNode_create", SE_SOURCE_PATH, 111);
}

}  // namespace

bool js_gale_GLNode_register(se::Object* ns) {
  auto* cls = se::ScriptClass::create("GLNode", ns, js_gale_Node_prototype,
                                      js_gale_GLNode_constructor_entry);
  if (!cls) return false;
  cls->defineFunction("ctor", js_gale_GLNode_ctor);
  cls->defineStaticFunction("create", js_gale_GLNode_create_entry);
  cls->defineFinalizeFunction(js_JSB_GLNode_finalize);
  // The functions and the finalizer are defined before this call, and the prototype is fetched
  // after it.
  cls->install();
  ClassTypeMap::registerClass<JSB_GLNode>(cls);
  js_gale_GLNode_prototype = cls->getProto();
  js_gale_GLNode_class = cls;
  makeClassExtendable("ge", "GLNode");
  se::ScriptEngine::getInstance()->flushPendingException();
  return true;
}
