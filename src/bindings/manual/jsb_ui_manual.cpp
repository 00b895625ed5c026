#include "bindings/manual/jsb_ui_manual.h"

#include "bindings/auto/jsb_gale_ui_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_gale_manual.h"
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
class JSB_EditBoxDelegate : public gale::Ref, public gale::ui::EditBoxDelegate {
 public:
  explicit JSB_EditBoxDelegate(const se::Value& delegate) {
    // Rooted while held: the delegate lives as long as this native delegate does.
    if (delegate.isObject()) {
      _scriptDelegate.setObject(delegate.toObject(), true);
    } else {
      _scriptDelegate = delegate;
    }
  }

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
    se::Object* delegate = _scriptDelegate.toObject();
    se::ValueList args(text ? 2 : 1);
    native_ptr_to_seval<gale::ui::EditBox>(box, js_gale_ui_EditBox_class, &args[0]);
    if (text) std_string_to_seval(*text, &args[1]);
    se::Value function;
    if (delegate->readProperty(method, &function) != se::Object::PropertyRead::kFound ||
        !function.isObject() || !function.toObject()->isFunction())
      return;
    function.toObject()->call(args, delegate);
  }

  se::Value _scriptDelegate;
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
  auto* delegate = new JSB_EditBoxDelegate(args[0]);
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
