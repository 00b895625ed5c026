// Colour and gradient layers, draw-node shapes, clipping (plain, inverted, alpha-tested) and an
// atlas node over a dark blue background; expected.captures checks the pixels of frame 2.
// Window pixels are counted from the top: y = 720 - the node's y.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setClearColor({ r: 0, g: 0, b: 64, a: 255 });
function at(node, x, y) { node.setPosition(x, y); scene.addChild(node); return node; }

// Layers along the bottom (window y 630..710): opaque red, half green, a gradient red -> blue
// (the start colour on top).
at(ge.LayerColor.create({ r: 255, g: 0, b: 0, a: 255 }, 80, 80), 10, 10);
at(ge.LayerColor.create({ r: 0, g: 255, b: 0, a: 128 }, 80, 80), 100, 10);
at(ge.LayerGradient.create({ r: 255, g: 0, b: 0, a: 255 }, { r: 0, g: 0, b: 255, a: 255 }), 190, 10)
  .changeWidthAndHeight(80, 80);
var sideways = at(ge.LayerGradient.create({ r: 255, g: 255, b: 255, a: 255 }, { r: 0, g: 0, b: 0, a: 255 },
                                          { x: 1, y: 0 }), 280, 10);
sideways.changeWidthAndHeight(80, 80);

// Shapes (window y 570..620): a yellow square, a white dot, a cyan line two points wide.
var shapes = at(ge.DrawNode.create(), 0, 100);
shapes.drawSolidRect({ x: 10, y: 0 }, { x: 60, y: 50 }, { r: 255, g: 255, b: 0, a: 255 });
shapes.drawDot({ x: 100, y: 25 }, 10, { r: 255, g: 255, b: 255, a: 255 });
shapes.drawLine({ x: 150, y: 0 }, { x: 150, y: 50 }, { r: 0, g: 255, b: 255, a: 255 });
shapes.drawSegment({ x: 200, y: 25 }, { x: 260, y: 25 }, 5, { r: 255, g: 0, b: 255, a: 255 });

// Clipping (window y 420..520): magenta squares of 100 clipped to a 60-square stencil at
// (20, 20) inside them; the second one inverted.
function clipped(x, inverted) {
  var stencil = ge.DrawNode.create();
  stencil.drawSolidRect({ x: 20, y: 20 }, { x: 80, y: 80 }, { r: 255, g: 255, b: 255, a: 255 });
  var clip = ge.ClippingNode.create(stencil);
  clip.setInverted(inverted);
  clip.addChild(ge.LayerColor.create({ r: 255, g: 0, b: 255, a: 255 }, 100, 100));
  return at(clip, x, 200);
}
clipped(0, false);
clipped(120, true);

// The 4x2 image as a stencil scaled 10 times (window x 240..280 and 300..340, y 500..520):
// below an alpha threshold of 0.6 only its opaque texels clip; at 1 every texel does.
function imageClip(x, threshold) {
  var stencil = new ge.Sprite();
  stencil.initWithFile("res/4x2.png");
  stencil.getTexture().setAliasTexParameters();
  stencil.setAnchorPoint({ x: 0, y: 0 });
  stencil.setScale(10);
  var clip = ge.ClippingNode.create(stencil);
  clip.setAlphaThreshold(threshold);
  clip.addChild(ge.LayerColor.create({ r: 255, g: 255, b: 255, a: 255 }, 40, 20));
  return at(clip, x, 200);
}
imageClip(240, 0.6);
imageClip(300, 1);

// The atlas: the image's first four tiles (red, green, blue, white) side by side, scaled 10
// times (window x 20..60, y 290..300).
var atlas = at(ge.AtlasNode.create("res/4x2.png", 1, 1, 4), 20, 420);
atlas.getTexture().setAliasTexParameters();
atlas.setScale(10);
atlas.setAnchorPoint({ x: 0, y: 0 });
log("atlas quads " + atlas.getQuadsToDraw() + ", blend " + JSON.stringify(atlas.getBlendFunc()));

// A multiplex shows one layer at a time (window y 200..240 at x 300..340).
var blue = ge.LayerColor.create({ r: 0, g: 0, b: 255, a: 255 }, 40, 40);
var yellow = ge.LayerColor.create({ r: 255, g: 255, b: 0, a: 255 }, 40, 40);
var multiplex = new ge.LayerMultiplex();
log("multiplex init " + multiplex.initWithArray([blue, yellow]) + ", shows blue " + (multiplex.getChildren()[0] === blue));
multiplex.switchTo(1);
log("after switchTo(1): shows yellow " + (multiplex.getChildren()[0] === yellow) + ", children " + multiplex.getChildrenCount());
multiplex.setPosition(300, 480);
scene.addChild(multiplex);
