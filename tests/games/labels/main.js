// Labels from a TTF file, a system font, a bitmap font and a character map over a dark blue
// background (expected.captures checks frame 2), their layout metrics, effects and the
// messages of their script classes; every failure gives undefined and the game goes on.
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setClearColor({ r: 0, g: 0, b: 64, a: 255 });
function show(label, value) {
  log(label + " -> " + (value !== null && typeof value === "object" && !(value instanceof ge.Node)
                        ? JSON.stringify(value) : String(value)));
}
function place(node, x, y, scale) {
  node.setAnchorPoint({ x: 0, y: 0 });
  node.setPosition(x, y);
  if (scale) node.setScale(scale);
  scene.addChild(node);
  return node;
}
var FONT = "res/font.ttf";

// --- what is drawn
// The bitmap font, 5 times: red "A" at window x 20..60, green "B" (kerned 2 closer) at 60..100,
// window y 360..410.
var blocks = place(ge.Label.createWithBMFont("res/ab.fnt", "AB", null), 20, 310, 5);
show("bitmap font AB size", blocks.getContentSize());
// The character map, 3 times: red, green, blue cells at window x 20..110, y 490..520.
place(ge.Label.createWithCharMap("res/map.png", 10, 10, 48), 20, 200, 3).setString("012");
// The property-list form, once: window x 200..230, y 510..520.
var fromPlist = place(ge.Label.createWithCharMap("res/map.plist"), 200, 200);
fromPlist.setString("210");
// TTF text in green, underlined in green.
var green = place(ge.Label.createWithTTF("lll", FONT, 100, { width: 0, height: 0 }, 0, 0), 20, 20);
green.setTextColor({ r: 0, g: 255, b: 0, a: 255 });
green.enableUnderline();
show("lll size", green.getContentSize());
// The same letter white with a red outline of 3, 130 further right.
var outlined = place(ge.Label.createWithTTF("l", FONT, 100, { width: 0, height: 0 }, 0, 0), 150, 20);
outlined.enableOutline({ r: 255, g: 0, b: 0, a: 255 }, 3);

// --- metrics
function ttf(text, size) { return ge.Label.createWithTTF(text, FONT, size || 20, { width: 0, height: 0 }, 0, 0); }
show("longer text is wider", ttf("Hello world").getContentSize().width > ttf("Hello").getContentSize().width);
show("larger size is taller", ttf("Hello", 40).getContentSize().height > ttf("Hello", 20).getContentSize().height);
var wrapped = ttf("the quick brown fox jumps over the lazy dog");
wrapped.setDimensions(100, 0);
show("wrapped in 100: lines, width", [wrapped.getStringNumLines(), wrapped.getContentSize().width]);
var atSpaces = ttf("abc defghijklmnop");
atSpaces.setMaxLineWidth(80);
var anywhere = ttf("abc defghijklmnop");
anywhere.setMaxLineWidth(80);
anywhere.setLineBreakWithoutSpace(true);
show("breaking anywhere fills the first line more", [atSpaces.getStringNumLines(), anywhere.getStringNumLines(),
     anywhere.getContentSize().width > atSpaces.getContentSize().width]);
var word = ttf("abcdefghijklmnopqrstuvwxyz");
word.setMaxLineWidth(60);
show("a word longer than a line is cut", word.getStringNumLines() > 1 && word.getContentSize().width <= 60);
var shrunk = ttf("the quick brown fox jumps over the lazy dog", 30);
shrunk.setDimensions(100, 40);
var lines = shrunk.getStringNumLines();
shrunk.setOverflow(2);
show("shrink keeps the dimensions", shrunk.getContentSize());
show("shrink needs fewer lines", shrunk.getStringNumLines() < lines);
var grown = ttf("the quick brown fox jumps over the lazy dog");
grown.setDimensions(100, 10);
grown.setOverflow(3);
show("resize height: width kept, taller", [grown.getContentSize().width, grown.getContentSize().height > 10]);
var spaced = ttf("a\nb");
var plainHeight = spaced.getContentSize().height;
spaced.setLineSpacing(10);
show("line spacing adds 10", spaced.getContentSize().height - plainHeight);
var kerned = ttf("abc");
var plainWidth = kerned.getContentSize().width;
kerned.setAdditionalKerning(5);
show("kerning 5 on 3 letters adds", Math.round(kerned.getContentSize().width - plainWidth));
show("length of héllo", ttf("héllo").getStringLength());
show("lines of a\\nb\\nc", ttf("a\nb\nc").getStringNumLines());
var bad = ttf("ok");
bad.setString("a\u00ff" + String.fromCharCode(0xd800) + "b");
show("a lone surrogate keeps the label", bad.getStringLength() > 0);
show("a character the bitmap font lacks", ge.Label.createWithBMFont("res/ab.fnt", "AxB", null).getContentSize());
show("a system font", ge.Label.createWithSystemFont("Hi", "NoSuchFamilyAtAll", 20) instanceof ge.Label);
show("TTF file missing", ge.Label.createWithTTF("x", "res/missing.ttf", 20));
show("font size 0", ge.Label.createWithTTF("x", FONT, 0));
show("font size 100000", ge.Label.createWithSystemFont("x", "Arial", 100000));
show("bitmap font missing", ge.Label.createWithBMFont("res/missing.fnt", "x", null));
show("empty text size", ttf("").getContentSize());

// --- letters, effects, the older label
var letters = ttf("ab c");
var first = letters.getLetter(0);
show("getLetter(0) is a Sprite, the same twice", first instanceof ge.Sprite && letters.getLetter(0) === first);
show("getLetter(99)", letters.getLetter(99));
show("getLetter(true) is letter 1", letters.getLetter(true) === letters.getLetter(1));
show("getLetter('a')", letters.getLetter("a"));
var fx = ttf("fx");
fx.enableShadow();
show("enableShadow(): enabled, colour, offset, blur", [fx.isShadowEnabled(), fx.getShadowColor(), fx.getShadowOffset(), fx.getShadowBlurRadius()]);
fx.enableOutline({ r: 255, g: 0, b: 0, a: 255 });
show("enableOutline(red): size, colour, effect", [fx.getOutlineSize(), fx.getEffectColor(), fx.getLabelEffectType()]);
fx.enableGlow({ r: 0, g: 255, b: 0, a: 255 });
show("enableGlow: effect", fx.getLabelEffectType());
fx.disableEffect(42);
fx.disableEffect();
show("disableEffect(): effect, shadow", [fx.getLabelEffectType(), fx.isShadowEnabled()]);
fx.setFontDefinition({ fontName: "Arial", fontSize: 18, strokeEnabled: true, lineWidth: 2.7 });
show("outline of 2.7 reads", fx.getOutlineSize());
show("font definition", fx.getFontDefinition());
fx.setOverflow(7);
show("setOverflow(7) keeps", fx.getOverflow());
fx.setAlignment(1, 2);
fx.setAlignment(2);
show("setAlignment(2) keeps the vertical", [fx.getHorizontalAlignment(), fx.getVerticalAlignment()]);
fx.setHorizontalAlignment(5);
show("setHorizontalAlignment(5) keeps", fx.getTextAlignment());
fx.setWidth(100);
show("setWidth(100)", fx.getDimensions());
show("getTTFConfig()", fx.getTTFConfig());
var old = new ge.LabelTTF();
show("LabelTTF's render label, the same twice", old.getRenderLabel() instanceof ge.Label && old.getRenderLabel() === old.getRenderLabel());

// --- messages
show("createWithTTF(config, text)", ge.Label.createWithTTF({ fontFilePath: FONT, fontSize: 20 }, "x") instanceof ge.Label);
show("createWithTTF(text, file, 20)", ge.Label.createWithTTF("x", FONT, 20) instanceof ge.Label);
show("createWithTTF(text, file, 20, size, 1, 1)", ge.Label.createWithTTF("x", FONT, 20, { width: 0, height: 0 }, 1, 1) instanceof ge.Label);
show("createWithTTF('x', file)", ge.Label.createWithTTF("x", FONT));
show("createWithTTF with 7 arguments", ge.Label.createWithTTF("x", FONT, 20, { width: 0, height: 0 }, 1, 1, 1));
show("createWithCharMap with 2 arguments", ge.Label.createWithCharMap("res/map.png", 10));
show("createWithBMFont(file, text)", ge.Label.createWithBMFont("res/ab.fnt", "AB"));
show("create(1)", ge.Label.create(1));
show("enableShadow with 4 arguments", fx.enableShadow({ r: 0, g: 0, b: 0, a: 255 }, { width: 1, height: 1 }, 3, 4));
show("enableOutline()", fx.enableOutline());
show("setAlignment(1, 2, 3)", fx.setAlignment(1, 2, 3));
show("setAlignment('x')", fx.setAlignment("x"));
show("setDimensions(100)", fx.setDimensions(100));
show("setTextColor(5)", fx.setTextColor(5));
show("setString on the prototype", ge.Label.prototype.setString("x"));
ge.Label.prototype._ctor = function (text) { log("_ctor got " + text); };
show("new Label('hi') string", new ge.Label("hi").getString());
delete ge.Label.prototype._ctor;
