// The geui module (registration entries 8 and 9) driven through its manifest: the classes'
// shape and order, a namespace that exists before registration, every member's reports at the
// lines its table fixes, the widget's event listener raised natively, and the edit box's script
// delegate fed through the input-method dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <typeinfo>

#include "binding_test_support.h"
#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/auto/jsb_gale_ui_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_classtype.h"
#include "bindings/manual/jsb_ui_manual.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/base/IMEDispatcher.h"
#include "engine/ui/UIEditBox.h"
#include "engine/ui/UIHelper.h"
#include "engine/ui/UIWidget.h"

namespace {

// A path that cannot be opened gives an empty string rather than an error, because the stream then
// has nothing to copy. SetUp depends on this: its check for empty text turns a missing manifest
// into a test failure.
std::string readFile(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A namespace object made before the module registers: the classes go onto it.
bool definePresetNamespace(se::Object*) {
  // A top-level var becomes a property of the global object, so the module finds geui already
  // there. The property named before is created first and must still hold 'kept' once the classes
  // have been added. The result of the evaluation is passed on as the result of this registration
  // step.
  return se::ScriptEngine::getInstance()->evalString("var geui = { before: 'kept' };");
}

// Gives each test a freshly started engine with the module registered and the manifest parsed into
// the script global M. Tests may narrow M or define their own globals freely, because TearDown
// cleans up the engine after each one.
class UiModuleTest : public ::testing::Test, protected binding_test::ScriptProbe {
 protected:
  void SetUp() override {
    engine = se::ScriptEngine::getInstance();
    // The order of these registrations matters. The preset namespace must exist before the geui
    // classes are put on it, and the ge classes must come before them because Widget and
    // Scale9Sprite derive from ge prototypes. The manual registration comes last because it adds
    // setDelegate to an EditBox prototype that must already be there.
    engine->addModuleRegisterFunction(binding_test::defineClassHelper);
    engine->addModuleRegisterFunction(binding_test::defineKeepAliveHelper);
    engine->addModuleRegisterFunction(definePresetNamespace);
    engine->addModuleRegisterFunction(js_gale_register_all);
    engine->addModuleRegisterFunction(js_gale_ui_register_all);
    engine->addModuleRegisterFunction(js_gale_ui_manual_register_all);
    // A fatal assertion here leaves SetUp early, and the framework then skips the test body but
    // still calls TearDown.
    ASSERT_TRUE(engine->start());
    const std::string text = readFile(VELQUIST_UI_MANIFEST);
    ASSERT_FALSE(text.empty());
    // The manifest goes in as a plain string and is parsed by the script engine itself, so the C++
    // side needs no JSON reader and picks out fields by evaluating expressions such as
    // M[3].lines.entry.
    engine->getGlobalObject()->setProperty("__ui", se::Value(text));
    run("var M = JSON.parse(__ui).functions;");
  }
  // The pool is cleared last, so objects still waiting in it lose that reference only after the
  // director and the script engine have been shut down, and nothing pending is carried over into
  // the next test.
  void TearDown() override {
    gale::Director::destroyInstance();
    engine->cleanup();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }
  // Returns what the script printed, as two parts joined by a '|'. Expected texts that begin with
  // '|' therefore say that the first part must be empty. The script's value is delivered only when
  // a result pointer is given.
  std::string run(const std::string& script, se::Value* result = nullptr) {
    return binding_test::runCapturing(script, result);
  }
  // The script may hold several statements; the value of the last one is used. Anything but an
  // object gives null, so callers assert before using the pointer. The cast checks nothing, so T
  // must match the class the script really made. Tests also keep the object in a script variable
  // while they use the pointer.
  template <typename T>
  T* native(const std::string& expression) {
    se::Value r;
    run(expression, &r);
    return r.isObject() ? static_cast<T*>(r.toObject()->getPrivateData()) : nullptr;
  }
  se::ScriptEngine* engine = nullptr;
};

// The source path as it appears in the reports of the generated bindings, used to build the
// expected texts.
const std::string kPath = "src/bindings/auto/jsb_gale_ui_auto.cpp";

// Builds a script expression giving the object's own function names, comma separated, in the order
// they were defined. The text of object is pasted in twice, so it must be an expression that can
// be evaluated repeatedly. On a constructor, length, name and prototype drop out because they are
// not functions.
std::string ownFunctions(const std::string& object) {
  return "Object.getOwnPropertyNames(" + object +
         ").filter(function (k) { return k !== 'constructor' && k !== 'extend' &&"
         " typeof " +
         object + "[k] === 'function'; }).join()";
}

TEST_F(UiModuleTest, TheFourClassesOnThePresetNamespaceInOrderWithTheirShape) {
  // Object.keys lists string keys in creation order, so this one string checks both the set of
  // classes and the order in which they were registered.
  EXPECT_EQ(text("Object.keys(geui).join()"), "before,Widget,Scale9Sprite,Helper,EditBox");
  EXPECT_EQ(text("[geui.before, Object.getPrototypeOf(geui.Widget.prototype) === "
                 "ge.ProtectedNode.prototype, Object.getPrototypeOf(geui.Scale9Sprite.prototype) "
                 "=== ge.Node.prototype, Object.getPrototypeOf(geui.EditBox.prototype) === "
                 "geui.Widget.prototype, geui.Widget.extend === ge.Class.extend,"
                 " geui.EditBox.extend === ge.Class.extend, typeof geui.Helper.extend,"
                 " typeof geui.Helper.prototype.ctor]"),
            "kept,true,true,true,true,true,undefined,undefined");
  // Prototype functions in table order, ctor last, then the statics; setDelegate from entry 9.
  const std::string widget = text(ownFunctions("geui.Widget.prototype"));
  EXPECT_EQ(widget.substr(0, 60), "setSizePercent,getCustomSize,getLeftBoundary,setFlippedX,_in");
  // Commas plus one gives the number of names: 63 bound methods and ctor make 64. The sprite count
  // below works the same way, with 36 methods and ctor making 37.
  EXPECT_EQ(std::count(widget.begin(), widget.end(), ',') + 1, 64);
  EXPECT_EQ(widget.substr(widget.size() - 37), "setCallbackType,isSwallowTouches,ctor");
  EXPECT_EQ(text(ownFunctions("geui.Widget")), "getCurrentFocusedWidget,create");
  const std::string sprite = text(ownFunctions("geui.Scale9Sprite.prototype"));
  EXPECT_EQ(std::count(sprite.begin(), sprite.end(), ',') + 1, 37);
  EXPECT_EQ(text(ownFunctions("geui.Scale9Sprite")),
            "create,createWithSpriteFrameName,createWithSpriteFrame");
  EXPECT_EQ(text(ownFunctions("geui.Helper")),
            "getSubStringOfUTF8String,convertBoundingBoxToScreen,changeLayoutSystemActiveState,"
            "seekActionWidgetByActionTag,seekWidgetByName,seekWidgetByTag,restrictCapInsetRect");
  EXPECT_EQ(text(ownFunctions("geui.EditBox.prototype")),
            "getString,setFontSize,getBackgroundSprite,setPlaceholderFontName,getPlaceHolder,"
            "setFontName,setString,setPlaceholderFontSize,setInputMode,setPlaceholderFontColor,"
            "setFontColor,setPlaceholderFont,initWithSizeAndBackgroundSprite,setPlaceHolder,"
            "setReturnType,setInputFlag,getMaxLength,setMaxLength,setFont,ctor,setDelegate");
  // The map is keyed by the native type name, so the lookup must return the very class object that
  // registration stored for that type.
  EXPECT_EQ(ClassTypeMap::findByTypeName(typeid(gale::ui::EditBox).name()),
            js_gale_ui_EditBox_class);
  EXPECT_EQ(ClassTypeMap::findByTypeName(typeid(gale::ui::Helper).name()), js_gale_ui_Helper_class);
  // Widgets reach script as their own class; focus events carry them.
  run("var w = geui.Widget.create(), e = new ge.EventFocus(w, null);");
  // EditBox has no clone of its own, so the last check calls an inherited one and still expects an
  // EditBox back, not a plain Widget.
  EXPECT_EQ(text("[e instanceof ge.EventFocus, w.clone() instanceof geui.Widget,"
                 " new geui.EditBox().clone() instanceof geui.EditBox]"),
            "true,true,true");
}

// A prototype is a script object with no native object behind it, so calling a method on it must
// stop at the native check. No arguments are needed, as that report has to come before any
// complaint about their count.
TEST_F(UiModuleTest, EveryMethodOnABarePrototypeReportsAtItsFixedLines) {
  const int count = static_cast<int>(
      std::stod(text("(M = M.filter(function (f) { return f.kind === 'method'; })).length")));
  // Methods of Widget, Scale9Sprite and EditBox in that order, 118 in total. Helper adds none
  // because it has only statics, and setDelegate is not counted because it is bound by hand.
  EXPECT_EQ(count, 63 + 36 + 19);
  for (int i = 0; i < count; ++i) {
    const std::string f = "M[" + std::to_string(i) + "]";
    const std::string body = text(f + ".body");
    // Two lines are fixed for each function: where the native check reports, and where the entry
    // wrapper then reports that the call failed.
    const int native = std::stoi(text(f + ".lines.native"));
    const int entry = std::stoi(text(f + ".lines.entry"));
    EXPECT_EQ(run("var P = geui[" + f + ".class].prototype; P[" + f + ".name].call(P)"),
              binding_test::invalidNativeAt(kPath, body, native, entry))
        << body;
  }
}

// Methods are called on live instances here, since a bare prototype would fail the native check
// before the count was looked at. Helper needs no instance because all its functions are static.
TEST_F(UiModuleTest, EveryFunctionGivenOneArgumentTooManyReportsItsCount) {
  run("M = M.filter(function (f) { return f.lines; });"
      "var live = {Widget: geui.Widget.create(), Scale9Sprite: new geui.Scale9Sprite(),"
      "  EditBox: new geui.EditBox()};");
  const int count = static_cast<int>(std::stod(text("M.length")));
  // Methods and then statics for each class: Widget 63 and 2, Scale9Sprite 36 and 3, Helper 7
  // statics, EditBox 19 and 1, giving 131.
  EXPECT_EQ(count, 63 + 2 + 36 + 3 + 7 + 19 + 1);
  for (int i = 0; i < count; ++i) {
    const std::string f = "M[" + std::to_string(i) + "]";
    const std::string body = text(f + ".body");
    const int line = std::stoi(text(f + ".lines.count"));
    const int entry = std::stoi(text(f + ".lines.entry"));
    // The entry report sits three lines below the count report in every body, for example 3226 and
    // 3229 in js_gale_ui_EditBox_create. A manifest record that breaks this spacing is caught
    // here, before its report is compared.
    EXPECT_EQ(entry, line + 3) << body;
    // counts lists the argument counts a function accepts. With counts of 1 and 3, most is 3 and
    // the call passes four zeros; with only 0 it passes one.
    const int most = std::stoi(text("Math.max.apply(null, " + f + ".counts)"));
    const bool overloaded = text(f + ".overloaded") == "true";
    const std::string target =
        text(f + ".kind") == "static" ? "geui[" + f + ".class]" : "live[" + f + ".class]";
    const std::string args = "new Array(" + std::to_string(most + 1) + ").fill(0)";
    EXPECT_EQ(
        run(target + "[" + f + ".name].apply(" + target + ", " + args + ")"),
        binding_test::wrongCountAt(kPath, body, line, entry, most + 1, overloaded ? -1 : most))
        << body;
  }
}

// For a count of 3 and a value v, the calls are (v,1,1), (1,v,1) and (1,1,v). A count of 0 makes
// no call. Exceptions are collected, not rethrown, so one run lists every offending function.
// setDelegate is tried separately, in its own loop at the end.
TEST_F(UiModuleTest, HostileValuesInEveryPositionOfEveryCountNeitherCrashNorThrow) {
  run(binding_test::hostileValuesScript());
  run("var escaped = [], calls = 0;"
      "var live = {Widget: geui.Widget.create(), Scale9Sprite: geui.Scale9Sprite.create(),"
      "  EditBox: geui.EditBox.create({width: 50, height: 20}, null), Helper: geui.Helper};"
      "M.filter(function (f) { return f.lines; }).forEach(function (f) {"
      "  var target = f.kind === 'static' ? geui[f.class] : live[f.class];"
      "  f.counts.forEach(function (n) {"
      "    hostileValues.forEach(function (v) {"
      "      for (var at = 0; at < n; at++) {"
      "        var args = new Array(n).fill(1); args[at] = v; calls++;"
      "        try { target[f.name].apply(target, args); } catch (e) {"
      "          escaped.push(f.body + ': ' + e); }"
      "      }"
      "    });"
      "  });"
      "});"
      "hostileValues.forEach(function (v) {"
      "  try { live.EditBox.setDelegate(v); } catch (e) { escaped.push('setDelegate: ' + e); }"
      "});");
  EXPECT_EQ(text("escaped.join('; ')"), "");
  // Guards against an empty pass: if the manifest filter matched little or nothing, the list of
  // escaped errors would be empty too.
  EXPECT_GT(std::stoi(text("calls")), 2000);
}

TEST_F(UiModuleTest, CandidatesAndConversionsChooseAsTheTablesSay) {
  // The first two cases have a single signature, so a bad value is reported as an argument error.
  // The last three are overloaded: a failed conversion moves on to the next candidate, and when
  // none is left the report is a wrong count, even though the number given, such as 2 for create,
  // is an accepted one.
  const struct {
    const char* script;
    const char* output;
  } cases[] = {
      // A number is no point: the member is not called.
      {"geui.Widget.create().hitTest(5)",
       "jsb: ERROR: File src/bindings/auto/jsb_gale_ui_auto.cpp: Line: 877, Function: "
       "js_gale_ui_Widget_hitTest\njs_gale_ui_Widget_hitTest : Error processing arguments\n"
       "|E/jsbridge (886): [ERROR] Failed to invoke js_gale_ui_Widget_hitTest, location: "
       "src/bindings/auto/jsb_gale_ui_auto.cpp:886\n"},
      {"geui.Helper.getSubStringOfUTF8String('abc', true, 1)",
       "jsb: ERROR: File src/bindings/auto/jsb_gale_ui_auto.cpp: Line: 1448, Function: "
       "js_gale_ui_Helper_getSubStringOfUTF8String\njs_gale_ui_Helper_getSubStringOfUTF8String"
       " : Error processing arguments\n|E/jsbridge (1457): [ERROR] Failed to invoke "
       "js_gale_ui_Helper_getSubStringOfUTF8String, location: "
       "src/bindings/auto/jsb_gale_ui_auto.cpp:1457\n"},
      // The size fails the first candidate of each count; none is left.
      {"geui.EditBox.create({width: 10}, 'bg.png')",
       "|E/jsbridge (3226): [ERROR] (src/bindings/auto/jsb_gale_ui_auto.cpp, 3226): wrong "
       "number of arguments: 2\nE/jsbridge (3229): [ERROR] Failed to invoke "
       "js_gale_ui_EditBox_create, location: src/bindings/auto/jsb_gale_ui_auto.cpp:3229\n"},
      {"new geui.EditBox().setFontColor('red')",
       "|E/jsbridge (2938): [ERROR] (src/bindings/auto/jsb_gale_ui_auto.cpp, 2938): wrong "
       "number of arguments: 1\nE/jsbridge (2941): [ERROR] Failed to invoke "
       "js_gale_ui_EditBox_setFontColor, location: src/bindings/auto/jsb_gale_ui_auto.cpp:2941\n"},
      {"geui.Scale9Sprite.createWithSpriteFrame(5)",
       "|E/jsbridge (2612): [ERROR] (src/bindings/auto/jsb_gale_ui_auto.cpp, 2612): wrong "
       "number of arguments: 1\nE/jsbridge (2615): [ERROR] Failed to invoke "
       "js_gale_ui_Scale9Sprite_createWithSpriteFrame, location: "
       "src/bindings/auto/jsb_gale_ui_auto.cpp:2615\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.script), c.output) << c.script;
  // Colours: Color4B with an alpha, else Color3B (opaque).
  auto* box = native<gale::ui::EditBox>("var box = new geui.EditBox(); box");
  ASSERT_NE(box, nullptr);
  run("box.setFontColor({r: 255, g: 0, b: 0})");
  EXPECT_EQ(box->getFontColor(), gale::Color4B(255, 0, 0, 255));
  run("box.setFontColor({r: 1, g: 2, b: 3, a: 4}); box.setPlaceholderFontColor({r: 9, g: 8, b: "
      "7})");
  EXPECT_EQ(box->getFontColor(), gale::Color4B(1, 2, 3, 4));
  EXPECT_EQ(box->getPlaceholderFontColor(), gale::Color4B(9, 8, 7, 255));
  // Enum parameters accept a fractional number and a boolean as well. The input flag set here
  // makes the displayed text show one filled circle for each of the two letters, while the string
  // itself is 'ab'.
  run("box.setInputMode(6.7); box.setReturnType(true); box.setInputFlag(0); box.setString('ab')");
  EXPECT_EQ(box->getInputMode(), gale::ui::EditBox::InputMode::SINGLE_LINE);
  EXPECT_EQ(box->getReturnType(), gale::ui::EditBox::KeyboardReturnType::DONE);
  EXPECT_EQ(box->getDisplayedText(), "\u25CF\u25CF");
}

TEST_F(UiModuleTest, TheEventListenerHearsEveryRaisedEventAndThrowingDoesNotStopIt) {
  // Each entry records that both the sender and this are the widget, that two arguments arrived,
  // and the event number. The entry is pushed before the throw, so the failing call is recorded as
  // well.
  auto* widget = native<gale::ui::Widget>(
      "var w = geui.Widget.create(), heard = [];"
      "w.addGESEventListener(function (sender, event) {"
      "  heard.push([sender === w, this === w, arguments.length, event].join(' '));"
      "  if (event === 2) throw new Error('listener threw'); });"
      "w");
  ASSERT_NE(widget, nullptr);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // These calls start from native code and do not pass through run, so the output is captured by
  // hand. Event 3 follows the throwing event 2 to show that the listener is still attached, and -7
  // shows that a negative number arrives unchanged.
  for (int event : {-7, 2, 3}) widget->raiseGESEvent(event);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The two streams are joined because the test only requires that the error is reported, not on
  // which stream.
  EXPECT_NE((out + err).find("listener threw"), std::string::npos);
  EXPECT_EQ(text("heard.join('|')"), "true true 2 -7|true true 2 2|true true 2 3");
  // Any value that is not a function clears the listener.
  run("w.addGESEventListener({})");
  // Nothing may be heard now, so the count stays at the three earlier events.
  widget->raiseGESEvent(4);
  EXPECT_EQ(text("heard.length"), "3");
}

TEST_F(UiModuleTest, TheDelegateHearsEditingAndASecondOneReplacesTheFirst) {
  // Each callback writes the delegate's name, which shows who was called. The text callback also
  // checks that this is the delegate object itself, and the begin callback that the box passed in
  // is the same script object as box.
  auto* box = native<gale::ui::EditBox>(
      "var box = geui.EditBox.create({width: 100, height: 30}, null), heard = [];"
      "function delegate(name) { return {"
      "  editBoxEditingDidBegin: function (b) { heard.push(name + ' began ' + (b === box)); },"
      "  editBoxTextChanged: function (b, t) {"
      "    heard.push(name + ' changed ' + t + ' ' + (this === self[name])); },"
      "  editBoxEditingDidEnd: function (b) { heard.push(name + ' ended ' + b.getString()); },"
      "  editBoxEditingReturn: function (b) { heard.push(name + ' return'); } }; }"
      "var self = {one: delegate('one'), two: delegate('two')};"
      "box.setDelegate(self.one); box");
  ASSERT_NE(box, nullptr);
  auto* ime = gale::IMEDispatcher::sharedDispatcher();
  box->openKeyboard();
  ime->dispatchCharacter(0x20AC);
  ime->dispatchCharacter('a');
  ime->dispatchDeleteBackward();
  ime->dispatchKeyPress(gale::KeyCode::ENTER);
  EXPECT_FALSE(box->isEditing());
  EXPECT_EQ(text("heard.join('|')"),
            "one began true|one changed \u20AC true|one changed \u20ACa true|"
            "one changed \u20AC true|one ended \u20AC|one return");
  // The second delegate replaces the first; the user object replaced from script leaves the
  // delegate alive; Escape ends without return.
  run("heard = []; box.setDelegate(self.two); box.setUserObject(new ge.Node()); self.one = null;");
  // Forces a collection before typing, so that anything the callbacks need but nothing keeps alive
  // would be gone by the time they are raised.
  engine->garbageCollect();
  box->openKeyboard();
  ime->dispatchInsertText("xy", 2);
  ime->dispatchKeyPress(gale::KeyCode::ESCAPE);
  EXPECT_EQ(text("heard.join('|')"), "two began true|two changed \u20ACxy true|two ended \u20ACxy");
  EXPECT_EQ(text("box._delegate === self.two"), "true");
  // A delegate that is no object is kept and hears nothing; one box edits at a time.
  run("heard = []; box.setDelegate(5); var other = geui.EditBox.create({width: 9, height: 9}, "
      "null);"
      "other.setDelegate(self.two);");
  auto* other = native<gale::ui::EditBox>("other");
  box->openKeyboard();
  // Opening the second box ends editing in the first, whose delegate is the number 5 and so
  // records nothing. Began is followed by false because the callback compares its argument with
  // box, and the text after ended is empty because nothing was typed.
  other->openKeyboard();
  EXPECT_FALSE(box->isEditing());
  EXPECT_TRUE(other->isEditing());
  other->closeKeyboard();
  EXPECT_EQ(text("heard.join('|')"), "two began false|two ended ");
  // Reports of setDelegate name jsb_gale_manual.cpp.
  EXPECT_EQ(run("box.setDelegate()"),
            binding_test::wrongCountAt("src/bindings/manual/jsb_gale_manual.cpp",
                                       "js_gale_GEEditBox_setDelegate", 2110, 2113, 0, 1));
  // The argument is an ordinary object, so the only thing missing is the native object, and the
  // check for it reports at its own line before the shared entry line.
  EXPECT_EQ(run("geui.EditBox.prototype.setDelegate({})"),
            "jsb: ERROR: File src/bindings/manual/jsb_gale_manual.cpp: Line: 2107, Function: "
            "js_gale_GEEditBox_setDelegate\njs_gale_GEEditBox_setDelegate : Invalid Native "
            "Object\n|E/jsbridge (2113): [ERROR] Failed to invoke js_gale_GEEditBox_setDelegate, "
            "location: src/bindings/manual/jsb_gale_manual.cpp:2113\n");
}

}  // namespace
