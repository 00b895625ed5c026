// What a few node functions report for wrong counts, wrong kinds, objects of the wrong class
// and bare prototypes; every one gives undefined and the game goes on.
function show(label, value) { log(label + " -> " + (typeof value === "object" ? JSON.stringify(value) : String(value))); }
var n = new ge.Node(), other = new ge.Node();
show("setTag('x')", n.setTag("x"));
show("setTag(1, 2)", n.setTag(1, 2));
show("getTag(1)", n.getTag(1));
show("removeChild()", n.removeChild());
show("removeChild(other, true, 3)", n.removeChild(other, true, 3));
show("addChild(other, 'front')", n.addChild(other, "front"));
show("addChild(other, 1, true)", n.addChild(other, 1, true));
show("other's tag after the boolean", other.getTag());
show("addChild({})", n.addChild({}));
show("getPosition(1, 2)", n.getPosition(1, 2));
show("setScale()", n.setScale());
show("setColor(5)", n.setColor(5));
show("convertToNodeSpace('here')", n.convertToNodeSpace("here"));
show("setNormalizedPosition(null)", n.setNormalizedPosition(null));
show("draw(null, [1, 2, 3], 0)", n.draw(null, [1, 2, 3], 0));
show("draw(7, [1, 2, 3], 0)", n.draw(7, [1, 2, 3], 0));
show("setCameraMask(3, false, 1)", n.setCameraMask(3, false, 1));
show("getNodeToParentTransform(5)", n.getNodeToParentTransform(5));
show("removeComponent({})", n.removeComponent({}));
show("ge.Node.create(1)", ge.Node.create(1));
show("ge.Scene.createWithSize(3)", ge.Scene.createWithSize(3));
show("new ge.Scene().initWithSize({width: 'wide'})", new ge.Scene().initWithSize({ width: "wide" }));
show("Node.prototype.getTag()", ge.Node.prototype.getTag());
show("Scene render on a plain node", ge.Scene.prototype.render.call(n, null, []));
var scene = new ge.Scene();
show("render(null, identity, [16 numbers])", scene.render(null, [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1], new Array(16).fill(0)));
var parallax = new ge.ParallaxNode();
show("parallax addChild(other, 'z', 1)", parallax.addChild(new ge.Node(), "z", 1));
var guarded = new ge.ProtectedNode();
show("addProtectedChild(other, 'z')", guarded.addProtectedChild(new ge.Node(), "z"));
show("setParent(a stranger)", other.setParent(new ge.Node()));
log("still running");
close();
