// An edit box typed into for real (drive.sh through the X server): the click begins editing,
// the typed characters and Backspace reach the delegate, Return ends it and the game.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
var box = geui.EditBox.create({ width: 200, height: 40 }, null);
box.setPosition(200, 400);
scene.addChild(box);
box.setDelegate({
  editBoxEditingDidBegin: function () { log("began"); },
  editBoxTextChanged: function (sender, text) { log("changed: " + text); },
  editBoxEditingDidEnd: function (sender) { log("ended: " + sender.getString()); },
  editBoxEditingReturn: function () {
    log("return");
    close();
  },
});
