// What a player keeps, saved the way games save it: a screenshot of a render texture (written by
// the picture worker), a picture of the same pixels from the main thread under the same name
// (ge.Image.saveToFile), a progress file and a stored item. tests/tools/saves_killed.py runs it
// again and again and kills it while it saves, fills its disk and puts links where it saves;
// "mode.txt" in the writable folder says which run this is:
//   loop   saves every frame until it is killed ("saving" once the saves run)
//   once   saves each file once, logs what came back and ends with the screenshot's callback
//   small  saves a small screenshot and ends with its callback
//   large  saves a large one (on a full disk: refused), then draws frames until the file "end"
//          appears in the writable folder
var director = ge.Director.getInstance();
var fu = ge.FileUtils.getInstance();
var W = fu.getWritablePath();
var mode = fu.isFileExist(W + "mode.txt") ? fu.getStringFromFile(W + "mode.txt").trim() : "once";
var scene = new ge.Scene();
director.runWithScene(scene);

var width = mode === "small" ? 8 : 405, height = mode === "small" ? 8 : 720;
var rt = ge.RenderTexture.create(width, height);
var dots = new ge.DrawNode();
var frame = 0;

// Scattered colours, so that every picture is large and slow enough to encode that a kill lands
// inside its save.
function paint() {
  dots.clear();
  for (var i = 0; i < 1500; ++i) {
    var x = Math.random() * width, y = Math.random() * height;
    dots.drawSolidRect({ x: x, y: y }, { x: x + 6, y: y + 6 },
                       { r: Math.random() * 255, g: Math.random() * 255, b: (frame * 7) % 255, a: 255 });
  }
  rt.beginWithClear(0, 0, 0, 1);
  dots.visit();
  rt.end();
}

// The progress file's content: whole, it ends with its own frame number.
function progress(n) {
  return "progress " + n + "\n" + new Array(20001).join("x") + "\nend " + n + "\n";
}

function saveShot(onSaved) {
  return rt.saveToFile("shot.png", 1, true, function (texture, path) { onSaved(path); });
}

function saveAll(report) {
  var shot = saveShot(function () {
    if (!report) return;
    log("saved shot.png");
    director.end();
  });
  var image = rt.newImage();
  var picture = image.saveToFile(W + "shot.png", false);
  var file = fu.writeStringToFile(progress(frame), W + "progress.txt");
  sys.localStorage.setItem("frame", "" + frame);
  if (report) log("started shot.png " + shot + ", picture " + picture + ", progress " + file);
}

var ticker = new ge.Node();
ticker.update = function () {
  ++frame;
  if (mode === "loop") {
    paint();
    saveAll(false);
    if (frame === 5) log("saving");
  } else if (mode === "once") {
    if (frame === 2) {
      paint();
      saveAll(true);
    }
  } else if (frame === 2) {
    paint();
    log("saving " + mode + " shot.png: " + saveShot(function () {
      log("saved shot.png");
      if (mode === "small") director.end();
    }));
  } else if (mode === "large" && frame > 2 && fu.isFileExist(W + "end")) {
    log("frames go on");
    director.end();
  }
};
ticker.scheduleUpdate();
scene.addChild(ticker);
