// Tile-map descriptions from script: maps read from files and texts in every layer encoding and
// orientation, their layers, tilesets (inline and external), object groups, properties and
// per-tile properties; the parse-state members; the createWithXML candidates; and the maps that
// must be refused whole (a logged error and null, never a crash or a huge allocation).
function show(label, value) {
  log(label + " -> " + (value !== null && typeof value === "object" ? JSON.stringify(value) : String(value)));
}
var fu = ge.FileUtils.getInstance();

// --- a map in the editor's current format, from its file
var mi = ge.TMXMapInfo.create("maps/ortho.tmx");
show("create gives a TMXMapInfo", mi instanceof ge.TMXMapInfo);
show("orientation, map size, tile size", [mi.getOrientation(), mi.getMapSize(), mi.getTileSize()]);
show("layers, tilesets, object groups", [mi.getLayers().length, mi.getTilesets().length, mi.getObjectGroups().length]);
show("map properties (strings as in the file)", mi.getProperties());
show("tile properties by GID", mi.getTileProperties());
show("external tileset file", mi.getExternalTilesetFileName());
show("file name ends with", mi.getTMXFileName().slice(-14));
show("the same layer objects each time", mi.getLayers()[0] === mi.getLayers()[0]);
show("layer properties", mi.getLayers().map(function (l) { return l.getProperties(); }));
var children = mi.getAllChildren();
show("all children in document order", children.map(function (c) {
  return c instanceof ge.TMXLayerInfo ? "layer" : c instanceof ge.TMXObjectGroupInfo ? "group" : "?";
}));
show("group properties", mi.getObjectGroups()[0].getProperties());
var ts = mi.getTilesets()[0];
show("tileset class", ts instanceof ge.TMXTilesetInfo);
show("rects of GIDs 1, 2, 6 and 6 flipped", [ts.getRectForGID(1), ts.getRectForGID(2), ts.getRectForGID(6),
                                             ts.getRectForGID(6 + 0x80000000)]);
show("getRectForGID(true) asks for GID 1", ts.getRectForGID(true));
show("getRectForGID('3')", ts.getRectForGID("3"));
show("below the first GID", ts.getRectForGID(0));
show("a tileset made by new", new ge.TMXTilesetInfo().getRectForGID(1));
var spaced = ge.TMXMapInfo.create("maps/spaced.tmx").getTilesets()[0];
show("margin 1, spacing 2: GIDs 11, 12, 15, 18", [spaced.getRectForGID(11), spaced.getRectForGID(12),
                                                 spaced.getRectForGID(15), spaced.getRectForGID(18)]);

// --- orientations and stagger parameters
["isometric", "hexagonal", "staggered"].forEach(function (name) {
  var m = ge.TMXMapInfo.create("maps/" + name + ".tmx");
  show(name, [m.getOrientation(), m.getStaggerAxis(), m.getStaggerIndex(), m.getHexSideLength()]);
});

// --- members that store and read
mi.setOrientation(true);
mi.setMapSize({ width: 30, height: 20 });
mi.setTileSize({ width: 16, height: 12 });
mi.setParentElement(4);
mi.setParentGID(17);
mi.setLayerAttribs(8);
mi.setStoringCharacters("yes");
mi.setCurrentString(5);
mi.setTMXFileName("x.tmx");
mi.setHexSideLength(3);
mi.setStaggerAxis(0);
mi.setStaggerIndex(1);
show("after the setters", [mi.getOrientation(), mi.getMapSize(), mi.getTileSize(), mi.getParentElement(),
                           mi.getParentGID(), mi.getLayerAttribs(), mi.isStoringCharacters(),
                           mi.getCurrentString(), mi.getTMXFileName(), mi.getHexSideLength(),
                           mi.getStaggerAxis(), mi.getStaggerIndex()]);
mi.setMapSize({ width: 1 });
show("setMapSize without a height keeps", mi.getMapSize());
mi.setTileProperties({ "7": { a: "1" }, "x": { b: "2" }, "99999999999": {} });
show("setTileProperties keeps the decimal keys", mi.getTileProperties());
mi.setTileProperties(null);
show("setTileProperties(null)", mi.getTileProperties());
mi.setProperties({ k: "v" });
show("setProperties", mi.getProperties());
var layers = mi.getLayers();
mi.setLayers([layers[1]]);
show("setLayers([second])", mi.getLayers()[0] === layers[1] && mi.getLayers().length === 1);
mi.setLayers([ts]);
show("setLayers([a tileset]) is refused", mi.getLayers().length);
mi.setTilesets([{}]);
show("setTilesets([{}]) is refused", mi.getTilesets().length);
mi.setAllChildren([layers[0], mi.getObjectGroups()[0]]);
show("setAllChildren", mi.getAllChildren().length);
mi.setObjectGroups([]);
show("setObjectGroups([])", mi.getObjectGroups());
var li = new ge.TMXLayerInfo();
li.setProperties({ a: 1 });
show("TMXLayerInfo properties", li.getProperties());
li.setProperties(undefined);
show("TMXLayerInfo properties after undefined", li.getProperties());
show("extendable: TMXMapInfo yes, TMXLayerInfo no", [typeof ge.TMXMapInfo.extend, typeof ge.TMXLayerInfo.extend,
                                                     typeof li.ctor]);

// --- every layer encoding gives the same tiles
var enc = ge.TMXMapInfo.create("maps/encodings.tmx");
show("encodings", enc.getLayers().length);
var other = new ge.TMXMapInfo();
show("new TMXMapInfo is empty", [other.getLayers().length, other.getMapSize()]);
show("initWithTMXFile", other.initWithTMXFile("maps/flags.tmx"));
show("its layer count", other.getLayers().length);
show("parseXMLString adds to it", other.parseXMLString(fu.getStringFromFile("maps/encodings.tmx")));
show("layer count after it", other.getLayers().length);
show("parseXMLFile of a missing file", other.parseXMLFile("maps/none.tmx"));
show("a failed parse leaves it empty", other.getLayers().length);

// --- text forms and their candidates
var text = fu.getStringFromFile("maps/ortho.tmx");
var fromText = ge.TMXMapInfo.createWithXML(text, "maps");
show("createWithXML(text, 'maps') finds the tileset file", [fromText instanceof ge.TMXMapInfo,
     fromText && fromText.getTilesets().length]);
show("createWithXML(text, null): no folder, so no tileset file", ge.TMXMapInfo.createWithXML(text, null));
show("createWithXML(text, 5): the text 5 as the folder", ge.TMXMapInfo.createWithXML(text, 5));
show("createWithXML(encodings, undefined, null)",
     ge.TMXMapInfo.createWithXML(fu.getStringFromFile("maps/encodings.tmx"), undefined, null).getLayers().length);
show("createWithXML(text)", ge.TMXMapInfo.createWithXML(text));
show("createWithXML(text, 'maps', {})", ge.TMXMapInfo.createWithXML(text, "maps", {}));
show("createWithXML with four arguments", ge.TMXMapInfo.createWithXML(text, "maps", null, 1));
var target = new ge.TMXMapInfo();
show("initWithXML(text, 'maps/')", target.initWithXML(text, "maps/"));
show("initWithXML(text, null, 'x')", target.initWithXML(text, null, "x"));
show("after it", target.getLayers().length);
show("getLayers(1)", mi.getLayers(1));
show("getOrientation(1)", mi.getOrientation(1));

// --- refused maps
["huge", "layer-huge", "layer-zero", "tile-size", "short", "long", "bomb", "zlib-damaged", "zstd",
 "base64-chars", "csv-few", "csv-many", "csv-big-number", "xml-few", "chunk", "infinite", "entity",
 "deep", "orientation", "missing-tsx", "not-xml", "encoding"].forEach(function (name) {
  show("bad-" + name, ge.TMXMapInfo.create("maps/bad-" + name + ".tmx"));
});
show("a missing map", ge.TMXMapInfo.create("maps/none.tmx"));
