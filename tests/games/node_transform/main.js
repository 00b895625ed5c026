// Transforms and point conversions with exact numbers, the anchor point, normalised
// positions, cascaded opacity and colour, and the camera mask.
function r(v) { return Math.round(v * 1000) / 1000; }
function pt(p) { return "(" + r(p.x) + ", " + r(p.y) + ")"; }
function affine(t) { return [t.a, t.b, t.c, t.d, t.tx, t.ty].map(r).join(" "); }
function mat(m) { return m.map(r).join(" "); }
function place(node, x, y) { node.setPositionX(x); node.setPositionY(y); return node; }

// One node: translation, then scale, then clockwise rotation.
var n = place(new ge.Node(), 100, 50);
log("position " + pt(n.getPosition()) + ", (10, 20) to world " + pt(n.convertToWorldSpace({ x: 10, y: 20 })));
n.setScale(2);
log("scale 2: (10, 20) to world " + pt(n.convertToWorldSpace({ x: 10, y: 20 })) + ", scale " + n.getScale());
n.setRotation(90);
log("rotation 90: (10, 0) to world " + pt(n.convertToWorldSpace({ x: 10, y: 0 })) +
    ", (0, 10) to world " + pt(n.convertToWorldSpace({ x: 0, y: 10 })));
log("back to the node: " + pt(n.convertToNodeSpace({ x: 120, y: 50 })));
n.setScale(3, 0.5);
log("scale 3 x 0.5: scaleX " + n.getScaleX() + ", scaleY " + n.getScaleY() + ", transform " + affine(n.getNodeToParentTransform()));
n.setRotationX(30);
n.setRotationY(60);
log("rotation skews: x " + n.getRotationX() + ", y " + n.getRotationY() + ", rotation " + n.getRotation());

// A three-level tree.
var g = place(new ge.Node(), 1000, 0);
var p = place(new ge.Node(), 100, 50);
var c = place(new ge.Node(), 10, 20);
p.setScale(2);
c.setScale(0.5);
g.addChild(p);
p.addChild(c);
log("child (4, 6) to world " + pt(c.convertToWorldSpace({ x: 4, y: 6 })) + ", and back " +
    pt(c.convertToNodeSpace({ x: 1124, y: 96 })));
log("child to parent " + affine(c.getNodeToParentTransform()));
log("child to p      " + affine(c.getNodeToParentTransform(p)));
log("child to g      " + affine(c.getNodeToParentTransform(g)));
log("child to world  " + affine(c.getNodeToWorldTransform()));
log("parent to child " + affine(c.getParentToNodeTransform()));
log("world to child  " + affine(c.getWorldToNodeTransform()));
c.setVertexZ(3);
log("vertex z " + c.getVertexZ() + ", 3D child to parent " + mat(c.getNodeToParentTransform3D()));
log("3D child to world " + mat(c.getNodeToWorldTransform3D()));
log("3D child to p     " + mat(c.getNodeToParentTransform3D(p)));
log("3D parent to child " + mat(c.getParentToNodeTransform3D()));
log("3D world to child  " + mat(c.getWorldToNodeTransform3D()));
c.setNodeToParentTransform([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 0, 1]);
log("set transform: child to parent " + affine(c.getNodeToParentTransform()) + ", (0, 0) to world " +
    pt(c.convertToWorldSpace({ x: 0, y: 0 })));

// Skew: x' = x + tan(skewX) * y.
var s = new ge.Node();
s.setSkewX(45);
log("skew x 45: (0, 10) to world " + pt(s.convertToWorldSpace({ x: 0, y: 10 })) + ", skewX " + s.getSkewX());
s.setSkewX(0);
s.setSkewY(45);
log("skew y 45: (10, 0) to world " + pt(s.convertToWorldSpace({ x: 10, y: 0 })) + ", skewY " + s.getSkewY());

// The anchor point: a scene of 100 x 50 has its anchor in the middle.
var box = ge.Scene.createWithSize({ width: 100, height: 50 });
log("scene size " + JSON.stringify(box.getContentSize()) + ", anchor " + pt(box.getAnchorPoint()) +
    " = " + pt(box.getAnchorPointInPoints()) + " points, ignores it: " + box.isIgnoreAnchorPointForPosition());
place(box, 200, 100);
log("ignoring the anchor: origin at " + pt(box.convertToWorldSpace({ x: 0, y: 0 })) +
    ", box " + JSON.stringify(box.getBoundingBox()));
box.setIgnoreAnchorPointForPosition(false);
log("anchor placed: origin at " + pt(box.convertToWorldSpace({ x: 0, y: 0 })) + ", anchor at " +
    pt(box.convertToWorldSpaceAR({ x: 0, y: 0 })) + ", (200, 100) from the anchor " +
    pt(box.convertToNodeSpaceAR({ x: 200, y: 100 })) + ", box " + JSON.stringify(box.getBoundingBox()));
box.setScale(2);
log("scaled about the anchor: box " + JSON.stringify(box.getBoundingBox()));

// Normalised positions follow the parent's size.
var inner = new ge.Node();
box.addChild(inner);
inner.setNormalizedPosition({ x: 0.5, y: 0.25 });
log("normalised " + pt(inner.getNormalizedPosition()) + " is at " + pt(inner.getPosition()));
inner.setPositionX(7);
log("a plain position ends it: " + pt(inner.getPosition()));

// Opacity and colour cascade as products over 255, when the parent passes them on.
var top = new ge.Node(), mid = new ge.Node(), low = new ge.Node();
top.addChild(mid);
mid.addChild(low);
top.setOpacity(128);
mid.setOpacity(128);
log("no cascade: mid shows " + mid.getDisplayedOpacity() + ", low " + low.getDisplayedOpacity());
top.setCascadeOpacityEnabled(true);
log("top cascades: mid shows " + mid.getDisplayedOpacity() + ", low " + low.getDisplayedOpacity());
mid.setCascadeOpacityEnabled(true);
log("mid cascades too: low shows " + low.getDisplayedOpacity() + ", own opacity " + low.getOpacity() +
    ", enabled " + mid.isCascadeOpacityEnabled());
top.setCascadeColorEnabled(true);
top.setColor({ r: 255, g: 128, b: 0 });
mid.setColor({ r: 128, g: 255, b: 255 });
log("colour: mid " + JSON.stringify(mid.getColor()) + " shows " + JSON.stringify(mid.getDisplayedColor()) +
    ", low shows " + JSON.stringify(low.getDisplayedColor()));
top.removeChild(mid);
log("removed from top: mid shows " + mid.getDisplayedOpacity() + " " + JSON.stringify(mid.getDisplayedColor()));
top.setOpacity(300);
log("opacity 300 is taken modulo 256: " + top.getOpacity());

// Camera mask: applied to the children unless asked not to.
top.addChild(mid);
top.setCameraMask(65535);
log("mask 65535: top " + top.getCameraMask() + ", mid " + mid.getCameraMask() + ", low " + low.getCameraMask());
top.setCameraMask(4, false);
log("mask 4 alone: top " + top.getCameraMask() + ", mid " + mid.getCameraMask());
close();
