// geui.EditBox from script: creation forms, colours and text, and typing played into the window
// reaching the script delegate (one box edits at a time; a second delegate replaces the first).
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
function show(label, value) { log(label + ": " + JSON.stringify(value)); }
var size = { width: 200, height: 40 };

// Creation forms and the values the box keeps.
var a = geui.EditBox.create(size, "res/box.png");
var b = geui.EditBox.create(size, "res/box.png", 0);
show("string forms", [a instanceof geui.EditBox, a !== b, a.getBackgroundSprite() instanceof geui.Scale9Sprite,
                      a.getBackgroundSprite() === a.getBackgroundSprite(), a.getContentSize()]);
var bg = geui.Scale9Sprite.create("res/box.png");
var c = geui.EditBox.create(size, bg);
var d = geui.EditBox.create(size, geui.Scale9Sprite.create("res/box.png"), null);
show("sprite forms", [c.getBackgroundSprite() === bg, bg.getPreferredSize(), d instanceof geui.EditBox]);
var bare = geui.EditBox.create(size, null);
show("without background", [bare instanceof geui.EditBox, bare.getBackgroundSprite()]);
show("a missing image", geui.EditBox.create(size, "res/none.png").getBackgroundSprite());
geui.EditBox.create(size, "res/box.png", "1");
geui.EditBox.create({ width: 10 }, "res/box.png");
geui.EditBox.create();
show("Object.getPrototypeOf", Object.getPrototypeOf(geui.EditBox.prototype) === geui.Widget.prototype);

a.setString(12);
show("text", [a.getString(), a.getPlaceHolder()]);
a.setString(null);
a.setPlaceHolder("name");
show("text", [a.getString(), a.getPlaceHolder()]);
a.setMaxLength(6.7);
a.setInputMode(6.7);
a.setReturnType(true);
a.setInputFlag("1");
a.setFontColor({ r: 255, g: 0, b: 0 });
a.setFontColor({ r: 255, g: 0, b: 0, a: 10 });
a.setFontColor("red");
a.setPlaceholderFontColor({ r: 1, g: 2 });
a.setFont("Arial", 18);
a.setPlaceholderFont("Arial", "x");
show("max length", a.getMaxLength());
show("init", [new geui.EditBox().initWithSizeAndBackgroundSprite(size, "res/box.png"),
              new geui.EditBox().initWithSizeAndBackgroundSprite(size, "res/none.png"),
              new geui.EditBox().initWithSizeAndBackgroundSprite(size, bg),
              new geui.EditBox().initWithSizeAndBackgroundSprite(size, "res/box.png", 1)]);
geui.EditBox.prototype.setString("x");
a.setDelegate();
geui.EditBox.prototype.setDelegate({});

// The boxes on screen.
var box = geui.EditBox.create(size, "res/box.png");
box.setPosition(200, 400);
box.setPlaceHolder("type here");
scene.addChild(box);
var digits = geui.EditBox.create(size, "res/box.png");
digits.setPosition(200, 300);
digits.setInputMode(2);
digits.setMaxLength(3);
scene.addChild(digits);

function recorder(name) {
  return {
    editBoxEditingDidBegin: function (sender) {
      show(name + " began", [sender === this.box, this === this.self]);
    },
    editBoxTextChanged: function (sender, text) { show(name + " changed", text); },
    editBoxEditingDidEnd: function (sender) { show(name + " ended", sender.getString()); },
    editBoxEditingReturn: function (sender) {
      show(name + " return", sender.getString());
      if (name === "first") replace();
    },
  };
}
var first = recorder("first");
first.box = box;
first.self = first;
box.setDelegate(first);
show("_delegate", box._delegate === first);
function replace() {
  var second = recorder("second");
  second.box = box;
  second.self = second;
  box.setDelegate(second);
  // The user object replaced from script: the box keeps its delegate alive.
  box.setUserObject(new ge.Node());
  first = null;
  forceGC();
}
// Only text changes: beginning and ending call nothing.
digits.setDelegate({ editBoxTextChanged: function (sender, text) { show("digits changed", text); } });
