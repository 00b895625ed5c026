// Menu items from script: the item callback (its argument and `this`, clearing, replacing, a
// throwing function), the atlas-font item, the font item's class-wide and per-item settings,
// label, sprite and image items, toggles, and the messages of their script classes.
function show(label, value) {
  log(label + " -> " + (value !== null && typeof value === "object" && !(value instanceof ge.Node)
                        ? JSON.stringify(value) : String(value)));
}
// What the item's object keeps reachable through jsb.registerNativeRef.
function kept(owner) { return owner.__nativeRefs || []; }

// --- the callback
var hits = [];
var item = new ge.MenuItem();
item.setContentSize({ width: 10, height: 10 });
show("a new item: enabled, selected", [item.isEnabled(), item.isSelected()]);
var first = function (sender) {
  hits.push([arguments.length, sender === item, this === item]);
  return "ignored";
};
show("initWithCallback", item.initWithCallback(first));
show("initialised: enabled, anchor", [item.isEnabled(), item.getAnchorPoint()]);
item.activate();
show("activate: argument count, sender is the item, this is the item", hits);
show("the function is kept by the item's object", kept(item).indexOf(first) >= 0);
item.setEnabled(false);
hits = [];
item.activate();
show("a disabled item calls nothing", hits.length);
item.setEnabled(true);
item.selected();
show("selected", item.isSelected());
item.unselected();
show("unselected", item.isSelected());
item.setPosition(100, 50);
show("rect in the parent's space", item.rect());
item.setScale(2);
show("rect of the item scaled 2", item.rect());

var f = function () { hits.push("f"); };
var g = function () { hits.push("g"); };
[null, undefined, 3, "f", {}, [first]].forEach(function (value) {
  item.setCallback(f);
  show("setCallback(" + JSON.stringify(value) + ")", item.setCallback(value));
  hits = [];
  item.activate();
  show("  then activate calls", hits.length);
});
item.setCallback(f);
item.setCallback(g);
hits = [];
item.activate();
show("f replaced by g: called, f still kept, g kept", [hits, kept(item).indexOf(f) >= 0, kept(item).indexOf(g) >= 0]);
show("setCallback() with no argument", item.setCallback());
show("setCallback(f, g)", item.setCallback(f, g));
hits = [];
item.activate();
show("the callback is still g", hits);
var thrown = 0;
item.setCallback(function () {
  thrown++;
  throw new Error("the menu callback fails");
});
item.activate();
item.activate();
show("a throwing callback is called again at the next activation", thrown);
// A callback replacing itself while it runs finishes its own call.
var calls = [];
item.setCallback(function () {
  item.setCallback(function () { calls.push("second"); });
  calls.push("first, after replacing itself");
});
item.activate();
item.activate();
show("a callback that replaces itself", calls);

// --- items made with new: _ctor does the initialisation
var made = new ge.MenuItemFont();
show("new MenuItemFont without _ctor: enabled, string", [made.isEnabled(), made.getString()]);
ge.MenuItemFont.prototype._ctor = function (text, callback) { this.initWithString(text, callback); };
var play = new ge.MenuItemFont("Play", function () { hits.push("play"); });
delete ge.MenuItemFont.prototype._ctor;
hits = [];
play.activate();
show("new MenuItemFont('Play', f) through _ctor", [play.getString(), play.isEnabled(), hits]);

// --- the atlas font
var cb = function () {};
var atlas = new ge.MenuItemAtlasFont();
show("atlas font, start 48", atlas.initWithString("0120", "res/map.png", 10, 10, 48, cb));
show("  text, size, label", [atlas.getString(), atlas.getContentSize(), atlas.getLabel() instanceof ge.Label]);
var refused = new ge.MenuItemAtlasFont();
var kept0 = function () {};
show("atlas font, start '0'", refused.initWithString("0", "res/map.png", 10, 10, "0", kept0));
// A failed init drops the callback, and with it the link its node made.
show("  not initialised, the function kept", [refused.isEnabled(), kept(refused).indexOf(kept0) >= 0]);
var high = new ge.MenuItemAtlasFont();
show("atlas font, start 200 (an unsigned byte)",
     high.initWithString("\u00c8\u00c9\u00ca", "res/map.png", 10, 10, 200, null));
show("  three cells wide", high.getContentSize());
[[0, 10], [10, -1]].forEach(function (size) {
  show("atlas font, cells " + size.join(" x "),
       new ge.MenuItemAtlasFont().initWithString("0", "res/map.png", size[0], size[1], 48, null));
});
show("atlas font, missing map", new ge.MenuItemAtlasFont().initWithString("0", "res/none.png", 10, 10, 48, null));

// --- font items: class-wide and per-item settings
show("class defaults", [ge.MenuItemFont.getFontSize(), ge.MenuItemFont.getFontName()]);
var a = new ge.MenuItemFont();
a.initWithString("A", null);
ge.MenuItemFont.setFontSize(40);
ge.MenuItemFont.setFontName("Liberation Serif");
var b = new ge.MenuItemFont();
b.initWithString("B", null);
show("a made before the change, b after", [a.getFontSize(), a.getFontName(), b.getFontSize(), b.getFontName()]);
var aHeight = a.getContentSize().height;
a.setFontSize(64);
a.setFontName("Liberation Mono");
show("a's own size and name; the class and b unchanged",
     [a.getFontSize(), a.getFontName(), ge.MenuItemFont.getFontSize(), ge.MenuItemFont.getFontName(),
      b.getFontSize(), b.getFontName()]);
show("a grew with its size", a.getContentSize().height > aHeight);
ge.MenuItemFont.setFontSize(0);
a.setFontSize(-3);
show("sizes 0 and -3 refused", [ge.MenuItemFont.getFontSize(), a.getFontSize()]);
ge.MenuItemFont.setFontSize(32);
ge.MenuItemFont.setFontName("Arial");

// --- label items
var quit = ge.Label.createWithSystemFont("Quit", "Arial", 20);
quit.setColor({ r: 255, g: 0, b: 0 });
var li = new ge.MenuItemLabel();
show("initWithLabel", li.initWithLabel(quit, null));
show("  label, string, the label's size", [li.getLabel() === quit, li.getString(),
     JSON.stringify(li.getContentSize()) === JSON.stringify(quit.getContentSize())]);
li.setString("Leave the game");
show("setString: text, size follows", [quit.getString(),
     li.getContentSize().width === quit.getContentSize().width]);
li.setDisabledColor({ r: 1, g: 2, b: 3 });
show("disabled colour", li.getDisabledColor());
li.setEnabled(false);
show("disabled: the label's colour", quit.getColor());
li.setDisabledColor({ r: 4, g: 5, b: 6 });
show("a new disabled colour shows at once", quit.getColor());
li.setEnabled(true);
show("enabled again: the label's own colour", quit.getColor());
var plain = new ge.Node();
li.setLabel(plain);
show("a plain node as the label: getString", JSON.stringify(li.getString()));
li.setString("x");
li.setLabel(null);
var holder = new ge.Node(), parented = new ge.Node();
holder.addChild(parented);
li.setLabel(parented);
show("the label stays the plain node", li.getLabel() === plain);
show("initWithLabel(null, f)", new ge.MenuItemLabel().initWithLabel(null, cb));
show("getString without a label", JSON.stringify(new ge.MenuItemLabel().getString()));
var old = new ge.LabelTTF();
var viaTTF = new ge.MenuItemLabel();
viaTTF.initWithLabel(old, null);
viaTTF.setString("older");
show("a LabelTTF's text", [viaTTF.getString(), old.getRenderLabel().getString()]);

// --- sprite and image items
function sprite(file) {
  var made = new ge.Sprite();
  made.initWithFile(file);
  return made;
}
var n = sprite("res/red.png"), s = sprite("res/green.png"), d = sprite("res/blue.png");
var si = new ge.MenuItemSprite();
show("initWithNormalSprite", si.initWithNormalSprite(n, s, d, null));
function shown() {
  return [n, s, d].filter(function (x) { return x.getParent() === si && x.isVisible(); }).map(function (x) {
    return x === n ? "normal" : x === s ? "selected" : "disabled"; }).join();
}
show("  children, size, images", [si.getChildren().length, si.getContentSize(),
     si.getNormalImage() === n && si.getSelectedImage() === s && si.getDisabledImage() === d]);
var steps = [["at first", function () {}], ["selected()", function () { si.selected(); }],
             ["unselected()", function () { si.unselected(); }],
             ["setEnabled(false)", function () { si.setEnabled(false); }],
             ["selected() while disabled", function () { si.selected(); }],
             ["setEnabled(true), still selected", function () { si.setEnabled(true); }],
             ["setSelectedImage(null)", function () { si.setSelectedImage(null); }],
             ["unselected(), setDisabledImage(null), setEnabled(false)", function () {
               si.unselected(); si.setDisabledImage(null); si.setEnabled(false); }]];
steps.forEach(function (step) { step[1](); show("shown " + step[0], shown()); });
show("  the removed images left the item", [s.getParent(), d.getParent(), si.getChildren().length]);
show("one node as two images", new ge.MenuItemSprite().initWithNormalSprite(s, s, null, null));
show("an image of another item", new ge.MenuItemSprite().initWithNormalSprite(n, null, null, null));
var bare = new ge.MenuItemSprite();
show("no images", [bare.initWithNormalSprite(null, null, null, null), bare.getNormalImage()]);
bare.setNormalImage(s);
show("setNormalImage takes its size", [bare.getContentSize(), s.getParent() === bare]);

var img = new ge.MenuItemImage();
show("initWithNormalImage", img.initWithNormalImage("res/red.png", "res/green.png", "", null));
show("  size, images", [img.getContentSize(), img.getNormalImage() instanceof ge.Sprite,
     img.getSelectedImage() instanceof ge.Sprite, img.getDisabledImage()]);
img.setDisabledSpriteFrame(ge.SpriteFrame.create("res/blue.png", { x: 0, y: 0, width: 5, height: 5 }));
show("setDisabledSpriteFrame", img.getDisabledImage() && img.getDisabledImage().getContentSize());
img.setNormalSpriteFrame(null);
show("setNormalSpriteFrame(null) keeps the image", img.getNormalImage() instanceof ge.Sprite);
show("a missing file", new ge.MenuItemImage().initWithNormalImage("res/red.png", "res/none.png", "", null));
var empty = new ge.MenuItemImage();
show("init()", [empty.init(), empty.isEnabled(), empty.getNormalImage()]);

// --- toggles
var on = new ge.MenuItemFont(), off = new ge.MenuItemFont();
on.initWithString("On", null);
off.initWithString("Off", null);
var tg = new ge.MenuItemToggle();
show("initWithItem", tg.initWithItem(on));
tg.addSubItem(off);
var seen = [];
tg.setCallback(function (sender) { seen.push(sender.getSelectedIndex()); });
tg.activate();
tg.activate();
tg.activate();
show("three activations: the index the callback sees", seen);
show("only the selected sub-item is shown", [tg.getChildren().length, tg.getChildren()[0] === off,
     tg.getSelectedItem() === off, on.getParent()]);
var subs = tg.getSubItems();
show("getSubItems: a new array of the same objects", [subs !== tg.getSubItems(), subs.length,
     subs[0] === on, subs[1] === off]);
show("getSubItems(1)", tg.getSubItems(1));
tg.setSelectedIndex(5);
show("setSelectedIndex(5) refused", tg.getSelectedIndex());
tg.setSelectedIndex(0);
show("setSelectedIndex(0)", [tg.getSelectedIndex(), tg.getChildren()[0] === on]);
tg.setSubItems([off, 5]);
show("setSubItems([off, 5]) changes nothing", tg.getSubItems().length);
tg.setSubItems([off]);
show("setSubItems([off])", [tg.getSelectedIndex(), tg.getSelectedItem() === off, tg.getChildren()[0] === off]);
tg.addSubItem(null);
tg.addSubItem(tg);
show("null and the toggle itself are not sub-items", tg.getSubItems().length);
tg.setEnabled(false);
show("a disabled toggle disables its sub-items", off.isEnabled());
tg.setEnabled(true);
var lone = new ge.MenuItemToggle();
var loneCalls = 0;
lone.initWithCallback(function () { loneCalls++; });
lone.activate();
show("a toggle without sub-items: callback, index, item", [loneCalls, lone.getSelectedIndex(), lone.getSelectedItem()]);
show("initWithItem(null)", new ge.MenuItemToggle().initWithItem(null));

// --- messages
show("activate on the prototype", ge.MenuItem.prototype.activate());
show("activate on a node", ge.MenuItem.prototype.activate.call(new ge.Node()));
show("MenuItemSprite's setEnabled on a font item", ge.MenuItemSprite.prototype.setEnabled.call(a, false));
show("initWithString with 5 arguments", new ge.MenuItemAtlasFont().initWithString("0", "res/map.png", 10, 10, 48));
show("setDisabledColor('red')", li.setDisabledColor("red"));
show("setFontSize as a static with a string", ge.MenuItemFont.setFontSize("big"));
show("statics are not per item", [typeof ge.MenuItemFont.getFontSize, ge.MenuItemFont.getFontSize === ge.MenuItemFont.prototype.getFontSize]);
show("setLabel with a texture cache", li.setLabel(ge.Director.getInstance().getTextureCache()));
show("initWithItem with a node", new ge.MenuItemToggle().initWithItem(new ge.Node()));
close();
