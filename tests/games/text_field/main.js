// ge.TextFieldTTF: the input kept apart from the placeholder, password style, cursor, the
// input method (one field attached at a time; what input.txt types reaches the attached field,
// Enter ends the input), and the messages of its members.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
function show(label, value) {
  log(label + " -> " + (value !== null && typeof value === "object" && !(value instanceof ge.Node)
                        ? JSON.stringify(value) : String(value)));
}

var field = ge.TextFieldTTF.create("ph", "Arial", 20);
show("placeholder", field.getPlaceHolder());
show("input while empty", JSON.stringify(field.getString()));
show("a label", field instanceof ge.Label);
field.appendString(true);
field.appendString("\u00e9");
show("appended", field.getString() + " " + field.getCharCount());
field.setString("");
show("colour of a placeholder", field.getColorSpaceHolder());
field.setColorSpaceHolder({ r: 1, g: 2, b: 3 });
show("without alpha", field.getColorSpaceHolder());
field.setColorSpaceHolder({ r: 1, g: 2, b: 3, a: 4 });
show("with alpha", field.getColorSpaceHolder());
show("a new object each time", field.getColorSpaceHolder() !== field.getColorSpaceHolder());
field.setPlaceHolder(12);
show("placeholder from a number", field.getPlaceHolder());

var secret = ge.TextFieldTTF.create("pin", { width: 200, height: 40 }, 1, "Arial", 20);
show("five-argument form", secret.getHorizontalAlignment() + " " + JSON.stringify(secret.getDimensions()));
secret.setSecureTextEntry(true);
secret.setPasswordTextStyle("*");
secret.setString("1234");
show("password", secret.isSecureTextEntry() + " " + secret.getPasswordTextStyle() + " " +
     secret.getString());
secret.setCursorEnabled(true);
secret.setCursorPosition(99);
secret.setCursorChar(124);
secret.setCursorChar(true);  // character 1 is not printable: refused by the field
secret.setCursorFromPoint({ x: -1000, y: -1000 });

var made = new ge.TextFieldTTF();
show("constructed then initialised", made.initWithPlaceHolder("p", "Arial", 12) + " " +
     made.getPlaceHolder());

// --- the input method
show("attach the secret", secret.attachWithIME());
show("attach the field", field.attachWithIME());
show("the secret, detached by the other, detaches again", secret.detachWithIME());
scene.addChild(field);
var watcher = new ge.Node();
watcher.update = function () {
  var frame = director.getTotalFrames();
  if (frame === 3 || frame === 5 || frame === 7) {
    show("frame " + frame, JSON.stringify(field.getString()) + " " + field.getCharCount());
  }
  if (frame === 7) {
    show("attached again", field.attachWithIME() + ", then detached " + field.detachWithIME() +
         ", twice " + field.detachWithIME());
    director.end();
  }
};
watcher.scheduleUpdate();
scene.addChild(watcher);

// --- messages
show("create with 4", ge.TextFieldTTF.create("a", "b", 1, 2));
show("a string size", ge.TextFieldTTF.create("a", "Arial", "x"));
show("dimensions without height", ge.TextFieldTTF.create("a", { width: 1 }, 0, "Arial", 12));
show("setCursorPosition(true)", field.setCursorPosition(true));
show("setColorSpaceHolder('x')", field.setColorSpaceHolder("x"));
show("initWithPlaceHolder with 2", made.initWithPlaceHolder("a", "b"));
show("getCharCount(1)", field.getCharCount(1));
