// Layers, draw nodes, clipping nodes, atlas nodes and components from script: their results,
// what they refuse and what they report; every failure gives undefined and the game goes on.
function show(label, value) {
  log(label + " -> " + (value !== null && typeof value === "object" && !(value instanceof ge.Node) &&
                        !(value instanceof ge.Component) ? JSON.stringify(value) : String(value)));
}
var red = { r: 255, g: 0, b: 0, a: 255 }, blue = { r: 0, g: 0, b: 255, a: 255 };

// --- layers
var lc = ge.LayerColor.create({ r: 1, g: 2, b: 3, a: 4 }, 10, 20);
show("LayerColor.create(colour, 10, 20) is a LayerColor", lc instanceof ge.LayerColor);
show("its size, colour, opacity", [lc.getContentSize(), lc.getColor(), lc.getOpacity()]);
show("init(1, 2)", lc.init(1, 2));
show("size after the refused init", lc.getContentSize());
show("init()", lc.init());
show("size after init()", lc.getContentSize());
show("blend function", lc.getBlendFunc());
show("LayerColor.create(5)", ge.LayerColor.create(5));
show("LayerColor.create() size", ge.LayerColor.create().getContentSize());
lc.changeWidth(7);
lc.changeHeight(8);
show("changeWidth(7), changeHeight(8)", lc.getContentSize());
var lg = ge.LayerGradient.create(red, blue);
show("LayerGradient.create(red, blue) is a LayerColor", lg instanceof ge.LayerColor);
show("start, end, vector, compressed", [lg.getStartColor(), lg.getEndColor(), lg.getVector(), lg.isCompressedInterpolation()]);
show("LayerGradient.create(red)", ge.LayerGradient.create(red));
show("LayerGradient.create(red, blue, 'up')", ge.LayerGradient.create(red, blue, "up"));
lg.setStartOpacity(300);
show("setStartOpacity(300)", lg.getStartOpacity());
lg.setVector({ x: 0, y: 0 });
show("setVector(0, 0) keeps", lg.getVector());
show("initWithColor(red, blue, {x: 1, y: 1})", lg.initWithColor(red, blue, { x: 1, y: 1 }));
show("vector after it", lg.getVector());
var m = new ge.LayerMultiplex();
var a = ge.LayerColor.create(red), b = ge.LayerColor.create(blue);
show("initWithArray(5)", m.initWithArray(5));
show("initWithArray([a, b])", m.initWithArray([a, b]));
m.switchTo(5);
m.switchTo(-1);
show("switchTo('1')", m.switchTo("1"));
show("still shows a", m.getChildren()[0] === a);
m.switchToAndReleaseMe(1);
show("switchToAndReleaseMe(1) shows b", m.getChildren()[0] === b && m.getChildrenCount() === 1);
m.switchTo(0);
m.addLayer(null);
show("a layer of the multiplex is still shown", m.getChildren()[0] === b);

// --- draw nodes
var d = ge.DrawNode.create();
show("DrawNode.create() line width", d.getLineWidth());
show("DrawNode.create(3.9) line width", ge.DrawNode.create(3.9).getLineWidth());
show("DrawNode.create(1, 2)", ge.DrawNode.create(1, 2));
ge.DrawNode.prototype._ctor = function (x) { log("_ctor got " + x); };
show("new DrawNode(5) line width", new ge.DrawNode(5).getLineWidth());
delete ge.DrawNode.prototype._ctor;
d.setLineWidth(2.9);
show("setLineWidth(2.9)", d.getLineWidth());
d.setLineWidth(true);
show("setLineWidth(true)", d.getLineWidth());
var p0 = { x: 0, y: 0 }, p1 = { x: 10, y: 0 }, p2 = { x: 10, y: 10 };
show("drawCircle with 7 arguments", d.drawCircle(p0, 5, 0, 10, false, 1, red));
show("drawCircle with a string radius", d.drawCircle(p0, "r", 0, 10, false, red));
show("drawCircle with 8 arguments", d.drawCircle(p0, 5, 0, 10, true, 2, 1, red));
show("drawDot with a string radius", d.drawDot(p0, "a", red));
show("drawRect with 4 arguments", d.drawRect(p0, p1, p2, red));
show("drawPoints with a string size", d.drawPoints([p0, p1], 2, "big", red));
show("drawPoints counting 5 of 3 points", d.drawPoints([p0, p1, p2], 5, red));
show("drawPoints counting 3 of 3 points", d.drawPoints([p0, p1, p2], 3, 4, red));
show("drawPolygon counting 9 of 3 points", d.drawPolygon([p0, p1, p2], 9, red, 1, blue));
show("drawSolidPoly with a bad point", d.drawSolidPoly([p0, { x: "a" }], 2, red));
show("drawSolidPoly of 3", d.drawSolidPoly([p0, p1, p2], 3, red));
show("drawDot at NaN", d.drawDot({ x: NaN, y: 0 }, 3, red));
show("drawCatmullRom(null)", d.drawCatmullRom(null, 10, red));
show("drawCatmullRom(5)", d.drawCatmullRom(5, 10, red));
show("drawCardinalSpline of 3 points", d.drawCardinalSpline([p0, p1, p2], 0.5, 10, red));
show("drawSolidCircle with 9999999 segments", d.drawSolidCircle(p0, 5, 0, 9999999, red));
show("getBlendFunc(1)", d.getBlendFunc(1));
show("getBlendFunc()", d.getBlendFunc());
d.setBlendFunc({ src: 770, dst: 771 });
show("setBlendFunc", d.getBlendFunc());
show("onDraw(identity, 0)", d.onDraw([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1], 0));
show("onDrawGLLine([1, 2], 0)", d.onDrawGLLine([1, 2], 0));
show("clear()", d.clear());
show("clear on the prototype", ge.DrawNode.prototype.clear(1));

// --- clipping nodes
var stencil = ge.DrawNode.create();
var clip = ge.ClippingNode.create(stencil);
show("ClippingNode.create(stencil) is a ClippingNode", clip instanceof ge.ClippingNode);
show("ClippingNode.create() is a ClippingNode", ge.ClippingNode.create() instanceof ge.ClippingNode);
show("ClippingNode.create(1)", ge.ClippingNode.create(1));
show("getStencil() is the stencil", clip.getStencil() === stencil);
show("hasContent, threshold, inverted", [clip.hasContent(), clip.getAlphaThreshold(), clip.isInverted()]);
clip.setInverted(0.5);
show("setInverted(0.5)", clip.isInverted());
clip.setAlphaThreshold(7);
show("setAlphaThreshold(7)", clip.getAlphaThreshold());
clip.setStencil(null);
show("setStencil(null)", clip.getStencil());
show("init() again", clip.init());
show("init on the prototype", ge.ClippingNode.prototype.init());

// --- atlas nodes
show("AtlasNode.create with 3 arguments", ge.AtlasNode.create("x.png", 1, 1));
show("AtlasNode.create of a missing file", ge.AtlasNode.create("missing.png", 1, 1, 1));
var atlas = new ge.AtlasNode();
show("a new AtlasNode: texture, quads", [atlas.getTexture(), atlas.getQuadsToDraw()]);
show("setQuadsToDraw('x')", atlas.setQuadsToDraw("x"));
show("setTexture(null)", atlas.setTexture(null));
show("setTextureAtlas({})", atlas.setTextureAtlas({}));

// --- components
ge.Component.prototype._ctor = function () { log("Component _ctor"); };
var c = new ge.Component();
delete ge.Component.prototype._ctor;
var Mine = ge.Component.extend({ ctor: function () { this._super(); log("Mine ctor"); } });
var mine = new Mine();
show("a subclass instance is a Component", mine instanceof ge.Component);
show("Component.create(1)", ge.Component.create(1));
c.setName(5);
show("setName(5)", c.getName());
show("enabled, owner", [c.isEnabled(), c.getOwner()]);
var node = new ge.Node(), other = new ge.Node();
show("addComponent", node.addComponent(c));
show("owner is the node", c.getOwner() === node);
show("getComponent('5') is it", node.getComponent("5") === c);
show("getComponent('none')", node.getComponent("none"));
var twin = ge.Component.create();
twin.setName("5");
show("a second component named 5", node.addComponent(twin));
show("the component on another node", other.addComponent(c));
show("removeComponent(5)", node.removeComponent(5));
show("owner after removal", c.getOwner());
mine.setName("mine");
node.addComponent(mine);
show("removeComponent(object)", node.removeComponent(mine));
node.addComponent(mine);
show("removeComponent({})", node.removeComponent({}));
node.removeAllComponents();
show("after removeAllComponents", node.getComponent("mine"));
var container = new ge.ComponentContainer();
show("a constructed container's isEmpty", container.isEmpty());
