#include "bindings/manual/jsb_ui_manual.h"

#include "bindings/auto/jsb_gale_ui_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_gale_manual.h"
#include "bindings/manual/jsb_node_keep.h"
#include "bindings/manual/jsb_template.h"
#include "engine/base/Ref.h"
#include "engine/ui/UIEditBox.h"

namespace {

// The reports of setDelegate name jsb_gale_manual.cpp and these lines.
constexpr int kNativeLine = 2107;
constexpr int kCountLine = 2110;
constexpr int kEntryLine = 2113;

// The native delegate of one setDelegate call: calls the script object's methods. The edit box
// holds it twice, as its user object and as its delegate (the box's own reference), so it lives
// as long as the box may report to it even when script replaces the user object.
//
// The script delegate is not rooted: it usually reaches its box back (a layer that holds its
// boxes and listens to them, an object that holds its box), and a root held as long as the box
// holds this delegate would keep the box, and the scene around it, for good. The box's script
// object keeps it instead (jsb_node_keep): that object is rooted while the box is shown or held
// natively out of sight, so the delegate works with no variable holding it, and goes with the box
// once the box's scene is left.
class JSB_EditBoxDelegate : public gale::Ref, public gale::ui::EditBoxDelegate {
 public:
  JSB_EditBoxDelegate(gale::ui::EditBox* box, se::Object* boxObject, const se::Value& delegate) {
    if (!delegate.isObject()) {
      _scriptDelegate = delegate;
      return;
    }
    se::Object* object = delegate.toObject();
    _scriptDelegate.setObject(object, false);
    if (!boxObject) return;
    _boxObject = boxObject;
    _boxObject->incRef();
    jsb::keepForNode(box, boxObject, object);
  }

  ~JSB_EditBoxDelegate() override {
    if (!_boxObject) return;
    // Safe anywhere (inside a collection too): the link goes at the next refresh.
    jsb::releaseForNode(_boxObject, _scriptDelegate.toObject());
    _boxObject->decRef();
  }

  JSB_EditBoxDelegate(const JSB_EditBoxDelegate&) = delete;
  JSB_EditBoxDelegate& operator=(const JSB_EditBoxDelegate&) = delete;

  void editBoxEditingDidBegin(gale::ui::EditBox* box) override {
    notify(box, "editBoxEditingDidBegin", nullptr);
  }
  void editBoxEditingDidEnd(gale::ui::EditBox* box) override {
    notify(box, "editBoxEditingDidEnd", nullptr);
  }
  void editBoxTextChanged(gale::ui::EditBox* box, const std::string& text) override {
    notify(box, "editBoxTextChanged", &text);
  }
  void editBoxReturn(gale::ui::EditBox* box) override {
    notify(box, "editBoxEditingReturn", nullptr);
  }

 private:
  void notify(gale::ui::EditBox* box, const char* method, const std::string* text) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->flushPendingException();
    if (!engine->isValid() || !_scriptDelegate.isObject()) return;
    v8::HandleScope scope(engine->getIsolate());
    // Nothing roots the delegate: held in this scope, it outlives whatever the calls allocate.
    jsb::holdInScope(_scriptDelegate);
    se::Object* delegate = _scriptDelegate.toObject();
    se::ValueList args(text ? 2 : 1);
    native_ptr_to_seval<gale::ui::EditBox>(box, js_gale_ui_EditBox_class, &args[0]);
    jsb::holdInScope(args[0]);
    if (text) std_string_to_seval(*text, &args[1]);
    se::Value function;
    if (delegate->readProperty(method, &function) != se::Object::PropertyRead::kFound ||
        !function.isObject() || !function.toObject()->isFunction())
      return;
    function.toObject()->call(args, delegate);
  }

  se::Value _scriptDelegate;         // the delegate; its object held without a root
  se::Object* _boxObject = nullptr;  // the box's script object keeping it (one reference)
};

bool js_gale_GEEditBox_setDelegate(se::CallState& s) {
  auto* box = jsb::nativeThisAs<gale::ui::EditBox>(s.nativeThis());
  if (!box) {
    jsb::reportFunction(kGaleManualSourcePath, kNativeLine, "js_gale_GEEditBox_setDelegate",
                        " : Invalid Native Object");
    return false;
  }
  const auto& args = s.args();
  if (args.size() != 1) {
    se::logError(
        "E/jsbridge (%d): [ERROR] (%s, %d): wrong number of arguments: %d, was expecting %d\n",
        kCountLine, kGaleManualSourcePath, kCountLine, static_cast<int>(args.size()), 1);
    return false;
  }
  auto* delegate = new JSB_EditBoxDelegate(box, s.thisObject(), args[0]);
  if (se::Object* self = s.thisObject()) self->setProperty("_delegate", args[0]);
  box->setUserObject(delegate);
  box->setDelegate(delegate);
  delegate->release();
  return true;
}

void js_gale_GEEditBox_setDelegate_entry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  jsb::runMethodEntry(info, js_gale_GEEditBox_setDelegate, js_gale_ui_EditBox_class,
                      "js_gale_GEEditBox_setDelegate", kGaleManualSourcePath, kEntryLine);
}

}  // namespace

bool js_gale_ui_manual_register_all(se::Object*) {
  if (js_gale_ui_EditBox_prototype)
    js_gale_ui_EditBox_prototype->defineFunction("setDelegate",
                                                 js_gale_GEEditBox_setDelegate_entry);
  se::ScriptEngine::getInstance()->flushPendingException();
  return true;
}
