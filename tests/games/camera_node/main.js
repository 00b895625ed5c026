// ge.CameraNode: the current camera (the last one made that is still alive) across garbage
// collections, targets and the nodes below them, the visible rectangle through the view, the
// report lines, and targets drawn through the view (expected.captures reads frame 4: a red
// square moved by the camera, a green one drawn in place once its camera is disabled).
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setClearColor({ r: 0, g: 0, b: 64, a: 255 });
function show(label, value) { log(label + ": " + JSON.stringify(value)); }
function square(x, y, colour) {
  var g = new ge.GraphicsNode();
  g.setPosition(x, y);
  g.setFillColor(colour);
  g.fillRect(0, 0, 50, 50);
  scene.addChild(g);
  return g;
}

show("no camera yet", ge.CameraNode.getInstance());
show("shape", [Object.getPrototypeOf(ge.CameraNode.prototype) === ge.Node.prototype,
               typeof ge.CameraNode.extend, ge.CameraNode.prototype.hasOwnProperty("ctor")]);
// A camera nobody holds is collected (getInstance was not asked for it, so nothing roots it);
// the current camera is then none again.
(function () { new ge.CameraNode(); })();
forceGC();

var steps = [
  function () {
    show("after it was collected", ge.CameraNode.getInstance());
    var cam = new ge.CameraNode();
    cam.mark = "the first kept";
    var got = ge.CameraNode.getInstance();
    show("the current camera is the new one, twice", [got === cam, ge.CameraNode.getInstance() === got]);
    cam = got = null;
    forceGC();
  },
  function () {
    var cam = ge.CameraNode.getInstance();
    show("after a collection it is still the same object", cam && cam.mark);
    var a = new ge.Node(), b = new ge.Node(), c = new ge.Node();
    a.addChild(b);
    cam.addTarget(a);
    cam.addTarget(a);
    show("contains the target, a node below it, another node, null",
         [cam.containsNode(a), cam.containsNode(b), cam.containsNode(c), cam.containsNode(null)]);
    cam.removeTarget(a);
    cam.removeTarget(c);
    show("after removeTarget", [cam.containsNode(a), cam.containsNode(b)]);
    cam.addTarget(null);
    cam.addTarget(5);
    cam.addTarget("a");
    cam.containsNode({});
    cam.setTransform(1, 0, 0, 1, 0);
    cam.setTransform(1, 0, 0, "x", 0, 0);
    cam.setEnable();
    ge.CameraNode.getInstance(1);
    ge.CameraNode.prototype.getVisibleRect();
    show("visible rectangle", cam.getVisibleRect());
    cam.setTransform(2, 0, 0, 2, 100, 50);
    show("through a zoom by 2 moved by (100, 50)", cam.getVisibleRect());
    cam.setTransform(1, 0, 0, 1, NaN, 0);
    show("a view that is not finite is ignored", cam.getVisibleRect());
    // Drawn through the view: the red square at (20, 20) moves by (100, 100).
    cam.setTransform(1, 0, 0, 1, 100, 100);
    cam.addTarget(square(20, 20, { r: 255, g: 0, b: 0, a: 255 }));
    // A newer camera, disabled: its green target is drawn where it is.
    var off = new ge.CameraNode();
    off.setTransform(1, 0, 0, 1, 200, 0);
    off.addTarget(square(300, 20, { r: 0, g: 255, b: 0, a: 255 }));
    off.setEnable(0);
    show("the newer camera is current", ge.CameraNode.getInstance() === off);
    scene.addChild(off);
  },
  function () {},
  function () {},
];
var runner = new ge.Node(), frame = 0;
runner.update = function () { if (frame < steps.length) steps[frame++](); };
scene.addChild(runner);
runner.scheduleUpdate();
