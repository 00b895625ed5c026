// geui.Widget from script: touches played into the window reach the touch and click listeners
// (their arguments and this, replacing, clearing, a listener that throws), swallowing, focus,
// cloning, the helpers that seek widgets, and the reports of bad calls.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
function show(label, value) { log(label + ": " + JSON.stringify(value)); }

// Every keep-alive link the listener setters ask for.
var links = [];
var register = jsb.registerNativeRef;
jsb.registerNativeRef = function (owner, target) {
  if (owner instanceof geui.Widget) links.push(owner.getName());
  register(owner, target);
};

function widget(name, x, y) {
  var w = geui.Widget.create();
  w.setName(name);
  w.setContentSize({ width: 100, height: 100 });
  w.setPosition(x, y);
  w.setTouchEnabled(true);
  scene.addChild(w);
  return w;
}
var under = widget("under", 100, 520);
var button = widget("button", 100, 520);
show("box", [button.getLeftBoundary(), button.getRightBoundary(), button.getBottomBoundary(),
             button.getTopBoundary(), button.getWorldPosition(), button.isSwallowTouches()]);
show("hit tests", [button.hitTest({ x: 60, y: 480 }), button.hitTest({ x: 151, y: 520 })]);

var names = ["began", "moved", "ended", "canceled"];
under.addTouchEventListener(function (sender, type) { show("under", names[type]); });

function phase1(sender, type) {
  show("touch", [names[type], sender === button, this === button, arguments.length,
                 button.isHighlighted()]);
}
var thrown = 0;
function thrower(sender, type) {
  show("thrower", names[type]);
  if (++thrown === 4) button.addTouchEventListener(phase3);
  throw new Error("a listener that throws");
}
function phase3(sender, type) {
  show("phase 3", [names[type], button.getTouchEndPosition()]);
  if (type === 3) {
    button.addTouchEventListener(5);
    button.setSwallowTouches(false);
  }
}
button.addTouchEventListener(phase1);
button.addClickEventListener(function (sender) {
  show("click", [sender === button, this === button, arguments.length,
                 button.getTouchBeganPosition(), button.getTouchEndPosition()]);
  button.addTouchEventListener(thrower);
  button.addClickEventListener(null);
});
// Counts other than one change nothing.
button.addTouchEventListener();
button.addClickEventListener(phase1, phase1);

// Focus through the dispatcher's focus listeners (once the scene runs).
var focus = ge.EventListenerFocus.create();
focus.onFocusChanged = function (lost, got) {
  show("focus changed", [lost && lost.getName(), got && got.getName()]);
};
director.getEventDispatcher().addEventListenerWithFixedPriority(focus, 1);
director.getScheduler().schedule(function () {
  button.requestFocus();
  show("focused", [geui.Widget.getCurrentFocusedWidget() === button, button.isFocused()]);
  under.requestFocus();
  show("focused", [geui.Widget.getCurrentFocusedWidget() === under, button.isFocused()]);
  button.setFocusEnabled(false);
  button.requestFocus();
  show("a widget that takes no focus", geui.Widget.getCurrentFocusedWidget().getName());
  under.dispatchFocusEvent(null, undefined);
}, {}, 0, 0, 0.02, false);

// Cloning, tags and the helpers that seek through widget children.
var root = geui.Widget.create();
root.setName("root");
var child = geui.Widget.create();
child.setName("5");
child.setTag(12);
child.setActionTag(7);
root.addChild(child);
var copy = button.clone();
show("clone", [copy instanceof geui.Widget, copy !== button, copy.getName(),
               copy.isTouchEnabled(), copy.getContentSize(), copy.getPosition()]);
show("seek", [geui.Helper.seekWidgetByName(root, 5) === child,
              geui.Helper.seekWidgetByTag(root, 12) === child,
              geui.Helper.seekActionWidgetByActionTag(root, 7) === child,
              geui.Helper.seekWidgetByName(root, "root") === root,
              geui.Helper.seekWidgetByName(root, "none"), geui.Helper.seekWidgetByTag(null, 1)]);
var grand = geui.Widget.create();
grand.setName("grand");
child.addChild(grand);
grand = null;
forceGC();
show("a widget without a script object comes back as a new geui.Widget",
     geui.Helper.seekWidgetByName(root, "grand") instanceof geui.Widget);
show("utf-8 and rectangles", [geui.Helper.getSubStringOfUTF8String("h\u00e9llo", 1, 3),
                              geui.Helper.getSubStringOfUTF8String("abc", 5, 1),
                              geui.Helper.restrictCapInsetRect({ x: 0, y: 0, width: 10, height: 10 },
                                                               { width: 5, height: 5 }),
                              geui.Helper.convertBoundingBoxToScreen(null)]);
geui.Helper.getSubStringOfUTF8String("abc", true, 1);
geui.Helper.convertBoundingBoxToScreen({});

// Values crossing as the tables say.
button.setActionTag(true);
button.setBrightStyle(2.9);
button.setCallbackName(12);
show("values", [button.getActionTag(), button.getCallbackName(), geui.Widget.create() !== geui.Widget.create()]);
button.setActionTag("7");
geui.Widget.create(1);
button.updateSizeAndPosition({ width: 1 });
geui.Widget.prototype.isEnabled();

director.getScheduler().schedule(function () {
  show("links", links);
}, {}, 0, 0, 0.38, false);
