// Editing in geui.EditBox from the keyboard and the mouse, played by input.txt: the caret moves
// by character, word and to the ends, Shift selects, typing and deleting replace the selection,
// a press places the caret and a drag selects, and the clipboard carries text between boxes
// (never out of a password box; pastes are cut at their first line break and filtered by the
// box's mode and maximum length). Every change is logged through the delegates, so where the
// caret stood and what was selected shows in the text typed there. expected.captures checks the
// caret blinking in an empty box and a selection drawn behind its text.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
function show(label, value) { log(label + ": " + JSON.stringify(value)); }

// Boxes 300 x 40 from window x 52 to 352; `row` is the window y of the box's middle.
function makeBox(name, row, text) {
  var box = geui.EditBox.create({ width: 300, height: 40 }, null);
  box.setPosition(202, 720 - row);
  box.setString(text);
  scene.addChild(box);
  box.setDelegate({
    editBoxEditingDidBegin: function () { show(name + " began", box.getString()); },
    editBoxTextChanged: function (sender, text) { show(name + " changed", text); },
    editBoxEditingDidEnd: function () { show(name + " ended", box.getString()); },
    editBoxEditingReturn: function () { show(name + " return", box.getString()); },
  });
  return box;
}
var main = makeBox("main", 100, "hello world");
var digits = makeBox("digits", 160, "");
digits.setInputMode(2);  // numeric
digits.setMaxLength(4);
var secret = makeBox("secret", 220, "secret");
secret.setInputFlag(0);  // password
var lines = makeBox("lines", 280, "98\n76 end");
var target = makeBox("target", 340, "");
var empty = makeBox("empty", 420, "");
var spaces = makeBox("spaces", 500, "    ");
var letters = makeBox("letters", 580, "WWWW");
