// ge.GraphicsNode: style fields and their conversions, the fixed report lines, and paths filled
// and stroked on screen (expected.captures reads frame 2 over a dark background): a red square
// from fillRect, a star filled by the non-zero rule (its centre covered), a thick green line
// with butt ends, the same with square ends, a round-joined blue corner, and a node whose
// triangles were cleared.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setClearColor({ r: 0, g: 0, b: 64, a: 255 });
function show(label, value) { log(label + ": " + JSON.stringify(value)); }

// --- style fields ----------------------------------------------------------------------
var g = new ge.GraphicsNode();
show("defaults", [g.getLineWidth(), g.getMiterLimit(), g.getLineCap(), g.getLineJoin(),
                  g.getDeviceRatio(), g.getStrokeColor(), g.getFillColor()]);
var fields = [
  ["setLineWidth", "getLineWidth", [2, "2", true, NaN, 3.5]],
  ["setMiterLimit", "getMiterLimit", [4, null, {}]],
  ["setLineCap", "getLineCap", [2, true, 7, "1", -1]],
  ["setLineJoin", "getLineJoin", [1, false, 2.9]],
  ["setDeviceRatio", "getDeviceRatio", [2, "3"]],
  ["setStrokeColor", "getStrokeColor", [{ r: 255, g: 128, b: 0, a: 255 }, { r: 1, g: 2, b: 3 }, 5,
                                        { r: 0, g: 255, b: 0, a: 51 }]],
  ["setFillColor", "getFillColor", [{ r: 255, g: 0, b: 0, a: 255 }, "red"]],
];
fields.forEach(function (f) {
  f[2].forEach(function (value) {
    var r = g[f[0]](value);
    show(f[0] + "(" + (typeof value === "number" ? String(value) : JSON.stringify(value)) + ")",
         [r, g[f[1]]()]);
  });
});
log("a colour result is a new object each time: " + (g.getFillColor() !== g.getFillColor()));

// --- reports ---------------------------------------------------------------------------
var proto = ge.GraphicsNode.prototype;
proto.stroke();
g.arc(0, 0, 10, 0, 1);
g.moveTo(1);
g.draw(null, [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0], 0);
g.onDraw(new Array(16).fill(0), "x");
g.clear();
ge.GraphicsNode.create(1);
var a = ge.GraphicsNode.create(), b = ge.GraphicsNode.create();
log("create gives a new object each call: " + (a !== b) + ", " + (a instanceof ge.Node));
log("extendable: " + (typeof ge.GraphicsNode.extend));
// Values that are not finite change nothing and never reach the tessellator.
g.moveTo(NaN, 0); g.lineTo(Infinity, 1); g.arc(0, 0, NaN, 0, 1, false); g.fillRect(0, 0, NaN, 5);
g.fill(); g.stroke();
g.draw(null, [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1], 0);

// --- on screen (window pixels from the top: y_window = 720 - y) --------------------------
function node(x, y) {
  var n = new ge.GraphicsNode();
  n.setPosition(x, y);
  scene.addChild(n);
  return n;
}
var square = node(20, 20);
square.setFillColor({ r: 255, g: 0, b: 0, a: 255 });
square.fillRect(0, 0, 100, 100);  // x 20..120, y 600..700

// A five-pointed star drawn in one stroke: its centre winds twice (filled by non-zero).
var star = node(300, 150);
star.setFillColor({ r: 255, g: 255, b: 0, a: 255 });
star.beginPath();
for (var i = 0; i < 5; i++) {
  var angle = Math.PI / 2 + i * 4 * Math.PI / 5;
  var px = 80 * Math.cos(angle), py = 80 * Math.sin(angle);
  if (i === 0) star.moveTo(px, py); else star.lineTo(px, py);
}
star.close();
star.fill();

// Thick lines across x 40..140 at y 300 (window y 420) and y 250 (window y 470).
var lines = node(0, 0);
lines.setStrokeColor({ r: 0, g: 255, b: 0, a: 255 });
lines.setLineWidth(20);
lines.moveTo(40, 300); lines.lineTo(140, 300);
lines.stroke();
lines.beginPath();
lines.setLineCap(2);
lines.moveTo(40, 250); lines.lineTo(140, 250);
lines.stroke();

// A round join: the corner at (300, 450) (window y 270) is covered past the segments' ends.
var corner = node(0, 0);
corner.setStrokeColor({ r: 0, g: 0, b: 255, a: 255 });
corner.setLineWidth(30);
corner.setLineJoin(1);
corner.moveTo(200, 450); corner.lineTo(300, 450); corner.lineTo(300, 550);
corner.stroke();
// A circle ring and an arc left open, stroked and filled.
var shapes = node(0, 0);
shapes.setFillColor({ r: 255, g: 0, b: 255, a: 255 });
shapes.circle(80, 550, 40);  // window y 170
shapes.fill();
shapes.beginPath();
shapes.roundRect(150, 600, 80, 60, 20);  // window y 60..120
shapes.fill();

// Cleared: nothing is drawn at x 300..380, window y 570..650.
var cleared = node(300, 70);
cleared.setFillColor({ r: 255, g: 255, b: 255, a: 255 });
cleared.fillRect(0, 0, 80, 80);
cleared.clear(true);
cleared.rect(0, 0, 80, 80);  // a path alone draws nothing
