// Tile maps in the engine: tileset rectangles, the parser's limits and decodings, and a layer's
// bounded tile buffer and positions (no texture is needed for any of them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/2d/TMXLayer.h"
#include "engine/2d/TMXXMLParser.h"
#include "engine/base/AutoreleasePool.h"
#include "tests/support/zlib_data.h"

namespace {

using gale::Rect;
using gale::Size;
using gale::TMXLayer;
using gale::TMXLayerInfo;
using gale::TMXMapInfo;
using gale::TMXTilesetInfo;
using gale::Vec2;

// Parsing and layer creation leave reference-counted objects in the current autorelease pool, so
// every test that builds maps or layers belongs on this fixture.
class TMXTest : public ::testing::Test {
 protected:
  // Lets go of what the finished test left in the pool, so its maps and layers do not pile up into
  // the next test.
  void TearDown() override { gale::PoolManager::getInstance()->getCurrentPool()->clear(); }
};

// The 16 x 16 image over 8 x 8 tiles gives GIDs 1 to 4. Attributes and body are pasted in
// unescaped, so callers pass ready XML. The size test searches this text for the exact size
// attributes: keep their order and spacing.
std::string map(const std::string& attributes, const std::string& body) {
  return "<map orientation=\"orthogonal\" width=\"2\" height=\"2\" tilewidth=\"8\" "
         "tileheight=\"8\" " +
         attributes + "><tileset firstgid=\"1\" name=\"t\" tilewidth=\"8\" tileheight=\"8\">" +
         "<image source=\"none.png\" width=\"16\" height=\"16\"/></tileset>" + body + "</map>";
}

// A refused map and a map without layers both give an empty vector, so this suits checks of a good
// decoding but cannot tell one failure from the other.
std::vector<uint32_t> tilesOf(const std::string& text) {
  TMXMapInfo* info = TMXMapInfo::createWithXML(text, std::string(), nullptr);
  if (info == nullptr || info->getLayers().empty()) return {};
  return info->getLayers().at(0)->_tiles;
}

TEST_F(TMXTest, TilesetRectanglesFollowMarginAndSpacing) {
  // With margin 1 and spacing 2, columns start 10 apart: GID 6 is index 1, so x = 1 + 10 = 11. A
  // fourth column would span 31 to 39, which fits a 40 wide image but not a 38 wide one; there GID
  // 8, index 3, wraps to the second row at (1, 11).
  struct Case {
    float imageWidth;
    int margin, spacing;
    // May carry flip flags in its high bits: 9 with the horizontal flag must give the same
    // rectangle as plain 9.
    uint32_t gid;
    Rect expected;
  };
  // 8 x 8 tiles, first GID 5.
  const Case cases[] = {
      {32, 0, 0, 5, Rect(0, 0, 8, 8)},
      {32, 0, 0, 8, Rect(24, 0, 8, 8)},
      {32, 0, 0, 9, Rect(0, 8, 8, 8)},
      {32, 0, 0, 9 | gale::kTMXTileHorizontalFlag, Rect(0, 8, 8, 8)},
      {40, 1, 2, 6, Rect(11, 1, 8, 8)},
      {40, 1, 2, 9, Rect(1, 11, 8, 8)},
      {38, 1, 2, 8, Rect(1, 11, 8, 8)},  // room for three columns only
      {32, 0, 0, 4, Rect::ZERO},         // below the first GID
      {0, 0, 0, 5, Rect::ZERO},          // no columns
      {7, 0, 0, 5, Rect::ZERO},          // an image narrower than a tile
  };
  for (const Case& c : cases) {
    // Lives on the stack, so it must not be autoreleased or released; the pool would try to delete
    // it.
    TMXTilesetInfo tileset;
    tileset._firstGid = 5;
    tileset._tileSize = Size(8, 8);
    tileset._imageSize = Size(c.imageWidth, 32);
    tileset._margin = c.margin;
    tileset._spacing = c.spacing;
    EXPECT_TRUE(tileset.getRectForGID(c.gid).equals(c.expected))
        << c.imageWidth << " " << c.margin << " " << c.spacing << " " << c.gid;
  }
}

// The fourth value has its top bit set: 0x80000004 is 2147483652, above the signed 32-bit maximum,
// so a decoder that reads GIDs as signed numbers fails here.
TEST_F(TMXTest, EveryEncodingGivesTheSameTilesAndBadDataFailsTheWholeMap) {
  // 1, 2, 3 and 0x80000004, little-endian: base64 of the raw bytes, and of their zlib form
  // (made once with Python's zlib module).
  const std::vector<uint32_t> expected = {1, 2, 3, 0x80000004u};
  // In order: tile elements, CSV, base64 and compressed base64. Line breaks and spaces inside the
  // CSV and base64 text must be skipped.
  const char* const good[] = {
      "<data><tile gid=\"1\"/><tile gid=\"2\"/><tile gid=\"3\"/><tile gid=\"2147483652\"/></data>",
      "<data encoding=\"csv\">\n1, 2,\n3,2147483652\n</data>",
      "<data encoding=\"base64\">AQAAAAIAAAAD\n AAAABAAAgA==</data>",
      "<data encoding=\"base64\" compression=\"zlib\">eJxjZGBgYAJiZiBmYWBoAAAA4ACL</data>",
  };
  for (const char* data : good) {
    EXPECT_EQ(tilesOf(map("", std::string("<layer name=\"l\">") + data + "</layer>")), expected)
        << data;
  }
  // A 2 x 2 layer needs exactly four values, so three or five are refused, as are an empty CSV
  // field, a negative number and 4294967296, which is 2^32 and one past the largest GID value. The
  // others name a compression that does not match the bytes, is unknown, or is combined with CSV.
  const char* const bad[] = {
      "<data encoding=\"csv\">1,2,3</data>",
      "<data encoding=\"csv\">1,2,3,4,5</data>",
      "<data encoding=\"csv\">1,2,,3,4</data>",
      "<data encoding=\"csv\">1,2,3,4294967296</data>",
      "<data encoding=\"csv\">1,2,3,-4</data>",
      "<data encoding=\"base64\">AQAAAAIAAAADAAAA</data>",
      "<data encoding=\"base64\" compression=\"zlib\">AQAAAAIAAAADAAAABAAAgA==</data>",
      "<data encoding=\"base64\" compression=\"lz4\">AQAAAAIAAAADAAAABAAAgA==</data>",
      "<data encoding=\"csv\" compression=\"zlib\">1,2,3,4</data>",
      "<data><tile gid=\"1\"/><tile gid=\"2\"/><tile gid=\"x\"/><tile gid=\"4\"/></data>",
      "<data><tile/><tile/><tile/><tile/><tile/></data>",
      "<data encoding=\"csv\">1,2,3,4",  // not well formed
  };
  for (const char* data : bad) {
    // Asks for the null map directly instead of going through tilesOf, whose empty vector would
    // also accept a map that parsed but lost its layer.
    EXPECT_EQ(
        TMXMapInfo::createWithXML(map("", std::string("<layer name=\"l\">") + data + "</layer>"),
                                  std::string(), nullptr),
        nullptr)
        << data;
  }
}

// The largest accepted map has 4096 x 4096 = 16777216 cells; one more column makes 16781312 and is
// refused. Zero, negative and too large to fit an int are refused as well.
TEST_F(TMXTest, SizesAreBoundedBeforeAnythingIsAllocated) {
  struct Case {
    const char* attributes;  // replacing the map's size
    // Layer element put into the map, or empty for none. A layer may give its own size, such as 3
    // x 1 in a 2 x 2 map, and is then held to the same limit.
    const char* layer;
    bool accepted;
  };
  const Case cases[] = {
      {"width=\"4096\" height=\"4096\"", "", true},
      {"width=\"4097\" height=\"4096\"", "", false},
      {"width=\"0\" height=\"2\"", "", false},
      {"width=\"-2\" height=\"2\"", "", false},
      {"width=\"2\" height=\"2\"", "<layer name=\"l\" width=\"4097\" height=\"4096\"/>", false},
      {"width=\"2\" height=\"2\"", "<layer name=\"l\" width=\"3\" height=\"1\"/>", true},
      {"width=\"99999999999999\" height=\"1\"", "", false},
  };
  for (const Case& c : cases) {
    std::string text = map("", c.layer);
    // The map tag comes first in the text, so the first match is the map's own size and never the
    // layer's. The pattern is 20 characters long; if map() stopped producing it, find() would
    // return npos and replace() would throw.
    text.replace(text.find("width=\"2\" height=\"2\""), 20, c.attributes);
    TMXMapInfo* info = TMXMapInfo::createWithXML(text, std::string(), nullptr);
    EXPECT_EQ(info != nullptr, c.accepted) << c.attributes << " " << c.layer;
  }
  std::string tall = map("", "");
  tall.replace(tall.find("tilewidth=\"8\" tileheight=\"8\" >"), 29,
               "tilewidth=\"8\" tileheight=\"4097\" >");
  EXPECT_EQ(TMXMapInfo::createWithXML(tall, std::string(), nullptr), nullptr);
}

// A layer of 3 x 2 tiles over a tileset of 4 tiles (GIDs 1 to 4), without a texture.
TMXLayer* makeLayer(int orientation) {
  // All three infos are autoreleased, so the caller owns none of them and need not release
  // anything.
  auto* mapInfo = new TMXMapInfo();
  mapInfo->autorelease();
  mapInfo->setOrientation(orientation);
  mapInfo->setTileSize(Size(10, 6));
  // The stagger and side length settings matter to the staggered and hexagonal cases only; setting
  // them for all lets one helper serve each orientation.
  mapInfo->setStaggerAxis(gale::TMXStaggerAxis_Y);
  mapInfo->setStaggerIndex(gale::TMXStaggerIndex_Odd);
  mapInfo->setHexSideLength(2);
  auto* tileset = new TMXTilesetInfo();
  tileset->autorelease();
  tileset->_firstGid = 1;
  tileset->_tileSize = Size(10, 6);
  // 20 x 12 pixels over 10 x 6 tiles is two columns by two rows, which is where the highest valid
  // GID of 4 comes from.
  tileset->_imageSize = Size(20, 12);
  auto* layerInfo = new TMXLayerInfo();
  layerInfo->autorelease();
  layerInfo->_name = "l";
  layerInfo->_layerSize = Size(3, 2);
  // Row by row, cell (x, y) at index x + y * 3: (2, 0) is the empty index 2, (0, 1) is index 3
  // with the flipped tile, and (1, 1) is index 4. The tests below rely on these places.
  layerInfo->_tiles = {1, 2, 0, 3 | gale::kTMXTileVerticalFlag, 4, 1};
  return TMXLayer::create(tileset, layerInfo, mapInfo);
}

TEST_F(TMXTest, LayerTileAccessesStayInsideTheBuffer) {
  TMXLayer* layer = makeLayer(gale::TMXOrientationOrtho);
  ASSERT_NE(layer, nullptr);
  // Starts with the wrong flag on purpose, so the check shows that the call overwrites it and does
  // not merely add to it.
  gale::TMXTileFlags flags = gale::kTMXTileHorizontalFlag;
  EXPECT_EQ(layer->getTileGIDAt(Vec2(0, 1), &flags), 3u);
  EXPECT_EQ(flags, gale::kTMXTileVerticalFlag);
  // Besides cells just past each edge, NaN and infinity are tried: converting either to an integer
  // is undefined, so they have to be rejected while still floats.
  for (const Vec2& outside :
       {Vec2(3, 0), Vec2(0, 2), Vec2(-1, 0), Vec2(NAN, 0), Vec2(0, INFINITY)}) {
    EXPECT_EQ(layer->getTileGIDAt(outside), 0u);
    // Writes outside the layer must be ignored; the checks after the loop would meet a changed
    // cell if one were redirected into the buffer.
    layer->setTileGID(1, outside);
    layer->removeTileAt(outside);
    EXPECT_EQ(layer->getTileAt(outside), nullptr);
  }
  layer->setTileGID(5, Vec2(2, 0));  // no tileset tile 5
  EXPECT_EQ(layer->getTileGIDAt(Vec2(2, 0)), 0u);
  // Flags may come inside the GID, as here, or as a separate argument, as in the next call. Both
  // end up in the stored value, and the second call leaves nothing of the earlier diagonal flag.
  layer->setTileGID(4 | gale::kTMXTileDiagonalFlag, Vec2(2, 0));
  EXPECT_EQ(layer->getTileBuffer()[2], 4u | gale::kTMXTileDiagonalFlag);
  layer->setTileGID(2, Vec2(2, 0), gale::kTMXTileHorizontalFlag);
  EXPECT_EQ(layer->getTileBuffer()[2], 2u | gale::kTMXTileHorizontalFlag);
  // GID 0 empties the cell, flags included.
  layer->setTileGID(0, Vec2(2, 0));
  EXPECT_EQ(layer->getTileBuffer()[2], 0u);

  // The layer size script sees changes nothing of the buffer.
  layer->setLayerSize(Size(1e5f, 1e5f));
  EXPECT_EQ(layer->getTileBuffer().size(), 6u);
  // (5, 5) lies inside the size just set but outside the six stored tiles, so bounds must come
  // from the buffer's own dimensions.
  EXPECT_EQ(layer->getTileGIDAt(Vec2(5, 5)), 0u);
  // Still index 1 + 1 * 3 = 4. Had the row length followed the new size, this would look at index
  // 100001.
  EXPECT_EQ(layer->getTileGIDAt(Vec2(1, 1)), 4u);

  // After this the layer object is still usable but holds no tiles: reads give 0, and writes must
  // neither fail nor grow the buffer again.
  layer->releaseMap();
  EXPECT_TRUE(layer->getTileBuffer().empty());
  EXPECT_EQ(layer->getTileGIDAt(Vec2(0, 0)), 0u);
  layer->setTileGID(1, Vec2(0, 0));
  layer->removeTileAt(Vec2(0, 0));
  EXPECT_TRUE(layer->getTileBuffer().empty());

  EXPECT_EQ(TMXLayer::create(nullptr, nullptr, nullptr), nullptr);
}

// A drawn layer keeps a quad per placed tile: a layer placing more than kTMXMaxDrawnTiles is
// refused when made, with a line naming the limit. Empty cells do not count.
TEST_F(TMXTest, LayersPlacingTooManyTilesAreRefused) {
  auto* mapInfo = new TMXMapInfo();
  mapInfo->autorelease();
  mapInfo->setTileSize(Size(8, 8));
  auto* tileset = new TMXTilesetInfo();
  tileset->autorelease();
  tileset->_firstGid = 1;
  tileset->_tileSize = Size(8, 8);
  tileset->_imageSize = Size(16, 16);
  // 2097152, the number the log line below spells out, and exactly the cells of a 2048 x 1024
  // layer.
  const int64_t limit = gale::kTMXMaxDrawnTiles;
  struct Case {
    int width;
    int height;
    // Non-empty cells, filled from the start of the buffer; must not exceed width * height, or the
    // fill below would run past the end.
    int64_t placed;
    bool accepted;
  } cases[] = {
      {2048, 1024, limit, true},
      {2048, 1025, limit + 1, false},
      {4096, 1024, limit, true},  // half the cells empty
      {4096, 1024, limit + 1, false},
  };
  for (const Case& c : cases) {
    auto* layerInfo = new TMXLayerInfo();
    layerInfo->autorelease();
    layerInfo->_name = "big";
    layerInfo->_layerSize = Size(static_cast<float>(c.width), static_cast<float>(c.height));
    layerInfo->_tiles.assign(static_cast<size_t>(c.width) * static_cast<size_t>(c.height), 0);
    // Flagged tiles are used so the count is seen to treat a GID with flip bits as one placed
    // tile.
    std::fill_n(layerInfo->_tiles.begin(), c.placed, 1u | gale::kTMXTileHorizontalFlag);
    EXPECT_EQ(layerInfo->placedTiles(), c.placed);
    // The refusal is logged to standard output. Each capture has to be fetched before the next
    // begins, since googletest allows one at a time.
    testing::internal::CaptureStdout();
    TMXLayer* layer = TMXLayer::create(tileset, layerInfo, mapInfo);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(layer != nullptr, c.accepted) << c.width << " x " << c.height << ": " << log;
    if (!c.accepted) {
      EXPECT_NE(log.find("layer \"big\" places " + std::to_string(c.placed) +
                         " tiles; at most 2097152 are drawn"),
                std::string::npos)
          << log;
    }
  }
}

TEST_F(TMXTest, PositionsFollowTheOrientation) {
  // Positions count y upwards, so the top row has the larger y. Orthogonal (0, 0) is one 6 high
  // row above the bottom one. Isometric tiles step by half a tile: from (10, 6), one step in x
  // gives (15, 3) and one in y gives (5, 3).
  struct Case {
    int orientation;
    // On odd rows the staggered and hexagonal layouts shift right by half a tile: staggered (1, 1)
    // is at 10 + 5 = 15, hexagonal (2, 1) at 20 + 5 = 25. Rows are 3 apart when staggered; with
    // side length 2 they are (6 + 2) / 2 = 4 apart for hexagons.
    Vec2 tile, position;
  };
  // Tiles of 10 x 6, a layer of 3 x 2, stagger axis y, odd index, side length 2.
  const Case cases[] = {
      {gale::TMXOrientationOrtho, Vec2(0, 0), Vec2(0, 6)},
      {gale::TMXOrientationOrtho, Vec2(2, 1), Vec2(20, 0)},
      {gale::TMXOrientationIso, Vec2(0, 0), Vec2(10, 6)},
      {gale::TMXOrientationIso, Vec2(1, 0), Vec2(15, 3)},
      {gale::TMXOrientationIso, Vec2(0, 1), Vec2(5, 3)},
      {gale::TMXOrientationStaggered, Vec2(0, 0), Vec2(0, 3)},
      {gale::TMXOrientationStaggered, Vec2(1, 1), Vec2(15, 0)},
      {gale::TMXOrientationHex, Vec2(0, 0), Vec2(0, 4)},
      {gale::TMXOrientationHex, Vec2(2, 1), Vec2(25, 0)},
  };
  for (const Case& c : cases) {
    TMXLayer* layer = makeLayer(c.orientation);
    ASSERT_NE(layer, nullptr);
    const Vec2 at = layer->getPositionAt(c.tile);
    EXPECT_FLOAT_EQ(at.x, c.position.x) << c.orientation << " " << c.tile.x << "," << c.tile.y;
    EXPECT_FLOAT_EQ(at.y, c.position.y) << c.orientation << " " << c.tile.x << "," << c.tile.y;
  }
}

}  // namespace

// Each full layer is 2^24 cells (64 MB of tile values) from about 90 KB of text: the map's
// layers together are limited, so a small file cannot ask for layer after layer of them.
TEST_F(TMXTest, AMapsLayersTogetherHoldALimitedNumberOfCells) {
  // Four zero bytes per cell, all cells empty. Such a run compresses extremely well, which is what
  // makes the text so small beside the layer it describes.
  const std::string zeros(size_t{4096} * 4096 * 4, '\0');
  const std::string packed = test_support::deflated(zeros, 15);
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Base64 by hand: three bytes form a 24-bit group, cut into four 6-bit digits. A last group of
  // one byte, say 0x41, becomes 0x410000 and is written QQ==.
  for (size_t i = 0; i < packed.size(); i += 3) {
    // The cast to uint8_t matters: a plain char may be signed, and a negative one would set the
    // bits above its own byte.
    uint32_t group = static_cast<uint8_t>(packed[i]) << 16;
    if (i + 1 < packed.size()) group |= static_cast<uint8_t>(packed[i + 1]) << 8;
    if (i + 2 < packed.size()) group |= static_cast<uint8_t>(packed[i + 2]);
    text += kDigits[(group >> 18) & 63];
    text += kDigits[(group >> 12) & 63];
    text += i + 1 < packed.size() ? kDigits[(group >> 6) & 63] : '=';
    text += i + 2 < packed.size() ? kDigits[group & 63] : '=';
  }
  // Gives no size of its own, so the layer takes the map's 4096 x 4096.
  const std::string layer = "<layer name=\"full\"><data encoding=\"base64\" compression=\"zlib\">" +
                            text + "</data></layer>";
  auto mapOf = [&](int layers) {
    std::string body;
    for (int i = 0; i < layers; ++i) body += layer;
    return "<map orientation=\"orthogonal\" width=\"4096\" height=\"4096\" tilewidth=\"8\" "
           "tileheight=\"8\">" +
           body + "</map>";
  };
  // 67108864 cells at 16777216 a layer makes four layers.
  const int allowed = static_cast<int>(gale::kTMXMaxMapCells / gale::kTMXMaxTiles);
  TMXMapInfo* accepted = TMXMapInfo::createWithXML(mapOf(allowed), std::string(), nullptr);
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(accepted->getLayers().size(), static_cast<size_t>(allowed));
  // Frees the accepted map before the next parse, so its 256 MB of tiles are not held beside the
  // second map's. The accepted pointer must not be used from here on.
  gale::PoolManager::getInstance()->getCurrentPool()->clear();

  testing::internal::CaptureStdout();
  // One layer beyond the limit refuses the whole map, though each layer alone is within its own
  // bound.
  EXPECT_EQ(TMXMapInfo::createWithXML(mapOf(allowed + 1), std::string(), nullptr), nullptr);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("layer \"full\": the map's layers would hold more than 67108864 cells"),
            std::string::npos)
      << log;
}
