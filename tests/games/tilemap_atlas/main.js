// The tile map atlas from script: a map image (TGA, uncompressed and run-length) laid out as
// quads of the tile image's cells, tiles read and set (their quads rebuilt), positions outside
// the map and accesses after releaseMap refused, map files refused. expected.captures checks
// the atlas drawn in frame 2.
function show(label, value) {
  log(label + " -> " + (value !== null && typeof value === "object" && !(value instanceof ge.Node)
                        ? JSON.stringify(value) : String(value)));
}
function allTiles(atlas) {
  var out = [];
  for (var y = 0; y < 4; ++y)
    for (var x = 0; x < 4; ++x) out.push(atlas.getTileAt({ x: x, y: y }).r);
  return out.join(",");
}
var director = ge.Director.getInstance();
var scene = new ge.Scene();
director.runWithScene(scene);
director.setClearColor({ r: 0, g: 0, b: 64, a: 255 });

var a = ge.TileMapAtlas.create("maps/tiles.png", "maps/map.tga", 8, 8);
show("create gives a TileMapAtlas and an AtlasNode", [a instanceof ge.TileMapAtlas, a instanceof ge.AtlasNode]);
show("quads to draw, content size", [a.getQuadsToDraw(), a.getContentSize()]);
show("tiles from the bottom row up", allTiles(a));
show("getTileAt (0, 0), (1, 1), (2, 3)", [a.getTileAt({ x: 0, y: 0 }), a.getTileAt({ x: 1, y: 1 }),
                                          a.getTileAt({ x: 2, y: 3 })]);
var rle = ge.TileMapAtlas.create("maps/tiles.png", "maps/map-rle.tga", 8, 8);
show("the run-length map holds the same tiles", allTiles(rle) === allTiles(a));
a.setTile({ r: 3, g: 20, b: 30 }, { x: 2, y: 0 });
a.setTile({ r: 0, g: 0, b: 0 }, { x: 3, y: 0 });
a.setTile({ r: 6, g: 0, b: 0 }, { x: 0, y: 3 });
show("after setTile: the tile, quads to draw", [a.getTileAt({ x: 2, y: 0 }), a.getQuadsToDraw()]);
a.setTile({ x: 2, y: 3 }, { r: 10, g: 20, b: 30 });
a.setTile({ r: 1, g: 1, b: 1 }, { x: 4, y: 0 });
a.setTile({ r: 1, g: 1, b: 1 }, { x: NaN, y: 0 });
show("getTileAt outside the map", [a.getTileAt({ x: 40, y: 40 }), a.getTileAt({ x: -1, y: 0 })]);
show("getTileAt(1)", a.getTileAt(1));
show("getTileAt()", a.getTileAt());
show("create with a numeric string tile size", ge.TileMapAtlas.create("maps/tiles.png", "maps/map.tga", "8", 8));
show("create with a number as the map name", ge.TileMapAtlas.create("maps/tiles.png", 5, 8, 8));
show("create of a missing map", ge.TileMapAtlas.create("maps/tiles.png", "maps/none.tga", 8, 8));
show("create of a missing tile image", ge.TileMapAtlas.create("maps/none.png", "maps/map.tga", 8, 8));
show("create with tiles of no size", ge.TileMapAtlas.create("maps/tiles.png", "maps/map.tga", 0, 8));
["colormap", "16bit", "big", "short", "short-rle", "text"].forEach(function (name) {
  show("bad-" + name + ".tga", ge.TileMapAtlas.create("maps/tiles.png", "maps/bad-" + name + ".tga", 8, 8));
});
var made = new ge.TileMapAtlas();
show("new TileMapAtlas: a tile", made.getTileAt({ x: 0, y: 0 }));
show("initWithTileFile", made.initWithTileFile("maps/tiles.png", "maps/map.tga", 8, 8));
show("its tiles", allTiles(made));
made.releaseMap();
made.setTile({ r: 2, g: 2, b: 2 }, { x: 0, y: 0 });
show("after releaseMap", [made.getTileAt({ x: 0, y: 0 }), made.getQuadsToDraw()]);
made.releaseMap(1);
show("extendable", [typeof ge.TileMapAtlas.extend, typeof made.ctor]);

// On screen ten times larger: tiles of 80 x 80 pixels from x 100, rows from the bottom.
a.setScale(10);
a.setPosition(100, 100);
scene.addChild(a);
