// Tile maps as nodes: layers (tiles read, set, removed, their sprites, positions in every
// orientation, flags, bounds, releaseMap), object groups and objects (nodes, properties, the
// named constructors), the tiled map's members and text forms. expected.captures checks the
// map drawn in frame 2: tiles set and removed, a tile sprite in its tile's place.
function show(label, value) {
  log(label + " -> " + (value !== null && typeof value === "object" && !(value instanceof ge.Node)
                        ? JSON.stringify(value) : String(value)));
}
function tiles(layer) { return Array.prototype.join.call(layer.getTiles(), ","); }
var fu = ge.FileUtils.getInstance();
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setClearColor({ r: 0, g: 0, b: 64, a: 255 });

// --- the map and its layers
var m = ge.TMXTiledMap.create("maps/ortho.tmx");
show("create gives a TMXTiledMap", m instanceof ge.TMXTiledMap);
show("layers, map size, tile size, orientation, content size",
     [m.getLayerNum(), m.getMapSize(), m.getTileSize(), m.getMapOrientation(), m.getContentSize()]);
show("resource file", m.getResourceFile());
show("properties; getProperty of name and of a missing one", [m.getProperties(), m.getProperty("name"),
                                                             m.getProperty("missing")]);
show("children in document order", m.getChildren().map(function (c) {
  return c instanceof ge.TMXLayer ? "layer " + c.getLayerName() + " z " + c.getLocalZOrder()
       : c instanceof ge.TMXObjectGroup ? "group " + c.getGroupName() + " z " + c.getLocalZOrder() : "?";
}));
var L = m.getLayer("ground");
show("getLayer: the same object, a TMXLayer and a SpriteBatchNode",
     [L === m.getLayer("ground"), L instanceof ge.TMXLayer, L instanceof ge.SpriteBatchNode]);
show("getLayer('none')", m.getLayer("none"));
show("name, size, map tile size, orientation", [L.getLayerName(), L.getLayerSize(), L.getMapTileSize(),
                                                L.getLayerOrientation()]);
show("properties; depth; missing", [L.getProperties(), L.getProperty("depth"), L.getProperty("missing")]);
show("tiles", tiles(L));
var copy = L.getTiles();
copy[0] = 99;
show("getTiles is a copy", [copy instanceof Uint32Array, L.getTileGIDAt({ x: 0, y: 0 })]);
show("getTiles(1)", L.getTiles(1));
show("getTileGIDAt (1, 0) alone, with a number, with true",
     [L.getTileGIDAt({ x: 1, y: 0 }), L.getTileGIDAt({ x: 1, y: 0 }, 0), L.getTileGIDAt({ x: 1, y: 0 }, true)]);
show("with a string second argument", L.getTileGIDAt({ x: 1, y: 0 }, "f"));
show("with three arguments", L.getTileGIDAt({ x: 1, y: 0 }, 0, 0));
show("outside the layer", [L.getTileGIDAt({ x: 4, y: 0 }), L.getTileGIDAt({ x: -1, y: 0 }),
                           L.getTileGIDAt({ x: NaN, y: 0 }), L.getTileGIDAt({ x: 0, y: 3 })]);
show("positions of (0, 0), (1, 2), (3, 1)", [L.getPositionAt({ x: 0, y: 0 }), L.getPositionAt({ x: 1, y: 2 }),
                                            L.getPositionAt({ x: 3, y: 1 })]);
var top = m.getLayer("top");
show("a layer inside a group: offset, flags masked, stored with flags",
     [top.getPosition(), top.getTileGIDAt({ x: 0, y: 0 }), top.getTiles()[0]]);
show("tileset: a TMXTilesetInfo, the same object", [L.getTileSet() instanceof ge.TMXTilesetInfo,
                                                    L.getTileSet() === L.getTileSet()]);

// --- changing tiles (drawn in the capture)
L.setTileGID(7, { x: 1, y: 1 });
L.setTileGID(4, { x: 2, y: 1 }, 0x80000000);
L.setTileGID(0, { x: 3, y: 0 });
L.setTileGID(9, { x: 0, y: 0 });
L.setTileGID(3, { x: 9, y: 9 });
L.setTileGID(3, 7);
L.setTileGID(3);
L.removeTileAt({ x: 0, y: 2 });
L.removeTileAt({ x: 5, y: 5 });
show("after setting and removing", tiles(L));
var sprite = L.getTileAt({ x: 2, y: 2 });
show("getTileAt: a Sprite child, the same each time, at the tile's centre",
     [sprite instanceof ge.Sprite, sprite === L.getTileAt({ x: 2, y: 2 }), sprite.getParent() === L,
      sprite.getPosition(), sprite.getContentSize()]);
show("getTileAt of an empty tile, outside", [L.getTileAt({ x: 3, y: 0 }), L.getTileAt({ x: 10, y: 0 })]);
var gone = L.getTileAt({ x: 3, y: 2 });
L.removeTileAt({ x: 3, y: 2 });
show("removeTileAt takes the sprite away", [gone.getParent(), L.getTileAt({ x: 3, y: 2 })]);
L.setTileGID(3, { x: 3, y: 2 });
show("a new sprite after that", L.getTileAt({ x: 3, y: 2 }) !== gone);
L.removeChild(L.getTileAt({ x: 3, y: 2 }));
show("removing the sprite removes its tile", L.getTileGIDAt({ x: 3, y: 2 }));

// --- every encoding, every orientation, flags, bounds
var enc = ge.TMXTiledMap.create("maps/encodings.tmx");
var forms = ["xml", "csv", "base64", "zlib", "gzip"].map(function (n) { return tiles(enc.getLayer(n)); });
show("the five encodings give the same tiles", forms.every(function (t) { return t === forms[0]; }));
["isometric", "hexagonal", "staggered"].forEach(function (name) {
  var layer = ge.TMXTiledMap.create("maps/" + name + ".tmx").getLayer("ground");
  show(name + " positions of (0, 0), (1, 0), (0, 1), (1, 1)",
       [{ x: 0, y: 0 }, { x: 1, y: 0 }, { x: 0, y: 1 }, { x: 1, y: 1 }].map(function (p) { return layer.getPositionAt(p); }));
});
var fl = ge.TMXTiledMap.create("maps/flags.tmx").getLayer("flags");
var cells = [0, 1, 2, 3, 4, 5, 6, 7].map(function (i) { return { x: i % 4, y: i >> 2 }; });
show("flag bits: GIDs", cells.map(function (c) { return fl.getTileGIDAt(c); }));
show("flag bits: stored", tiles(fl));
show("flag bits: sprites' rotation and flips", cells.map(function (c) {
  var s = fl.getTileAt(c);
  return [s.getRotation(), s.isFlippedX(), s.isFlippedY()].join("/");
}));
var g2 = enc.getLayer("gzip");
g2.setLayerSize({ width: 1e5, height: 1e5 });
show("getTiles after setLayerSize(100000 x 100000)", g2.getTiles());
g2.setLayerSize({ width: 5, height: 3 });
show("after setLayerSize(5 x 3): the buffer, then zeros", tiles(g2));
show("accesses still use the buffer", [g2.getTileGIDAt({ x: 4, y: 0 }), g2.getTileGIDAt({ x: 3, y: 2 })]);
g2.releaseMap();
g2.setTileGID(1, { x: 0, y: 0 });
show("after releaseMap", [g2.getTileGIDAt({ x: 0, y: 0 }), g2.getTileAt({ x: 0, y: 0 }), tiles(g2)]);

// --- layers made from descriptions
var info = ge.TMXMapInfo.create("maps/ortho.tmx");
var made = ge.TMXLayer.create(info.getTilesets()[0], info.getLayers()[0], info);
show("TMXLayer.create", [made instanceof ge.TMXLayer, made.getLayerName(), tiles(made)]);
show("TMXLayer.create(null, null, null)", ge.TMXLayer.create(null, null, null));
show("TMXLayer.create({}, null, null)", ge.TMXLayer.create({}, null, null));
var fresh = new ge.TMXLayer();
show("new TMXLayer", [fresh.getTiles().length, fresh.getTileGIDAt({ x: 0, y: 0 }), fresh.getTileSet(),
                      fresh.getTileAt({ x: 0, y: 0 })]);
show("initWithTilesetInfo(null, layer, map)", fresh.initWithTilesetInfo(null, info.getLayers()[0], info));
show("initWithTilesetInfo(tileset, layer, map)", fresh.initWithTilesetInfo(info.getTilesets()[0], info.getLayers()[0], info));
fresh.setLayerName("renamed");
fresh.setMapTileSize({ width: 4, height: 2 });
fresh.setLayerOrientation(2);
fresh.setProperties({ a: "b" });
fresh.setTileOpacity(128);
fresh.setTileSet(null);
show("after its setters", [fresh.getLayerName(), fresh.getMapTileSize(), fresh.getLayerOrientation(),
                           fresh.getProperties(), fresh.getTileSet(), fresh.getPositionAt({ x: 1, y: 1 })]);
fresh.setTileGID(1, { x: 1, y: 1 });
fresh.setupTiles();
show("without a tileset no GID is taken", fresh.getTileGIDAt({ x: 1, y: 1 }));
show("getProperties(1)", fresh.getProperties(1));
show("extendable", [typeof ge.TMXLayer.extend, typeof fresh.ctor, typeof ge.TMXTiledMap.extend,
                    typeof ge.TMXObject.extend, typeof ge.TMXObjectGroup.extend]);

// --- object groups and objects
var g = m.getObjectGroup("objs");
show("object group: class, the same object, in getObjectGroups, a missing one",
     [g instanceof ge.TMXObjectGroup, g === m.getObjectGroup("objs"), m.getObjectGroups()[0] === g,
      m.getObjectGroup("none")]);
show("name, offset, properties, property", [g.getGroupName(), g.getPositionOffset(), g.getProperties(),
                                            g.getProperty("layer"), g.getProperty("none")]);
var objs = g.getObjects();
objs.forEach(function (o) {
  show("object " + o.getObjectName(), [o.getId(), o.getType(), o.getGid(), o.getObjectSize(),
       o.getObjectRotation(), o.getObjectVisible(), o.getOffset()]);
});
var o = g.getObject("spawn");
show("getObject is one of getObjects; a missing one", [o === objs[0], g.getObject("none")]);
show("spawn's properties", [o.getProperties(), o.getProperty("kind"), o.getProperty("none")]);
show("nodes", objs.map(function (x) {
  var n = x.getNode();
  return n instanceof ge.TMXObjectImage ? "image" : n instanceof ge.TMXObjectShape ? "shape" : String(n);
}));
show("the nodes are the group's children", objs.every(function (x) { return x.getNode().getParent() === g; }));
var chest = objs[5].getNode();
show("the chest's sprite: position, scale, size", [chest.getPosition(), chest.getScaleX(), chest.getContentSize()]);
show("the hidden road's node is visible", objs[3].getNode().isVisible());
g.setPositionOffset({ x: 3, y: 4 });
g.setPositionOffset({ x: 3 });
show("setPositionOffset", g.getPositionOffset());
show("group getProperties(1)", g.getProperties(1));
show("object getProperties(1)", o.getProperties(1));
g.setGroupName("renamed");
o.setObjectName("moved");
g.setProperties({ a: "b" });
o.setProperties(null);
show("after the setters", [g.getGroupName(), o.getObjectName(), g.getProperties(), o.getProperties(),
                           m.getObjectGroup("renamed") === g]);
var none = new ge.TMXObject();
show("new TMXObject() has no native", none.getGid());
var o2 = new ge.TMXObject(null, null, { width: 1, height: 1 }, { r: 0, g: 0, b: 0 });
show("TMXObject from nulls", [o2.getGid(), o2.getType(), o2.getNode() instanceof ge.TMXObjectShape]);
var o3 = new ge.TMXObject({ name: "made", gid: 2, x: 4, y: 8, width: 8, height: 8, properties: { p: "q" } },
                          info, { width: 32, height: 24 }, { r: 1, g: 2, b: 3 });
show("TMXObject from a value map", [o3.getObjectName(), o3.getGid(), o3.getType(), o3.getOffset(),
                                    o3.getProperties(), o3.getNode() instanceof ge.TMXObjectImage]);
new ge.TMXObjectShape(o2, null);
var shape = new ge.TMXObjectShape(o2, null, { r: 1, g: 2, b: 3 }, 99);
show("TMXObjectShape with a fourth argument", shape instanceof ge.DrawNode && shape.getPosition().y);
show("TMXObjectImage of a tile object", new ge.TMXObjectImage(o3, info).getContentSize());
show("TMXObjectImage(null, null)", new ge.TMXObjectImage(null, null).getContentSize());
new ge.TMXObjectGroup({}, null);
show("TMXObjectGroup(null, null)", new ge.TMXObjectGroup(null, null).getObjects());
show("TMXObjectGroup from a description", new ge.TMXObjectGroup(info.getObjectGroups()[0], info).getObjects().length);
show("TMXObjectGroupInfo", new ge.TMXObjectGroupInfo().getProperties());

// --- the map's own members and text forms
show("getPropertiesForGID 3, (3, null), (4, null), 4",
     [m.getPropertiesForGID(3), m.getPropertiesForGID(3, null), m.getPropertiesForGID(4, null), m.getPropertiesForGID(4)]);
show("getPropertiesForGID(3, {})", m.getPropertiesForGID(3, {}));
show("getPropertiesForGID()", m.getPropertiesForGID());
var text = fu.getStringFromFile("maps/ortho.tmx");
var tsx = fu.getStringFromFile("maps/tiles.tsx");
var tm = new ge.TMXTiledMap();
show("initWithXML(text, {}, {})", tm.initWithXML(text, {}, {}));
var texture = director.getTextureCache().addImage("maps/tiles.png");
show("initWithXML(text, {tiles.tsx: text}, {tiles.png: texture})",
     tm.initWithXML(text, { "tiles.tsx": tsx }, { "tiles.png": texture }));
show("its layer uses the given texture", tm.getLayer("ground").getTexture() === texture);
show("initWithXML(text, {}, {a: 5})", tm.initWithXML(text, {}, { a: 5 }));
show("initWithXML(text, 5)", tm.initWithXML(text, 5));
show("initWithXML(text, 'maps')", tm.initWithXML(text, "maps"));
show("createWithXML(text, 'maps')", ge.TMXTiledMap.createWithXML(text, "maps").getLayerNum());
show("createWithXML('<map/>', '')", ge.TMXTiledMap.createWithXML("<map/>", ""));
show("create of a missing file", ge.TMXTiledMap.create("missing.tmx"));
show("create of a refused map", ge.TMXTiledMap.create("maps/bad-bomb.tmx"));
tm.setMapOrientation(true);
show("setMapOrientation(true)", tm.getMapOrientation());
tm.setMapOrientation("2");
show("setMapOrientation('2') keeps", tm.getMapOrientation());
tm.setMapSize({ width: 30, height: 20 });
tm.setMapSize({ width: 1 });
tm.setTileSize({ width: 2, height: 3 });
tm.setProperties({ x: "y" });
show("sizes and properties", [tm.getMapSize(), tm.getTileSize(), tm.getProperties()]);

// --- on screen: the ground layer ten times larger (x 100..420 is clipped at 405)
top.setVisible(false);
g.setVisible(false);
m.setScale(10);
m.setPosition(100, 100);
scene.addChild(m);
