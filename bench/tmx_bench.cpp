// Benchmark of tile maps (a program, not a test). In one run, on one generated map of
// SIZE x SIZE tiles with two base64 + zlib layers:
//   (a) TMXMapInfo parsing the map text, against expat and zlib alone doing the same document's
//       work (reading it, decoding the two layers' base64 and inflating them);
//   (b) building the TMXTiledMap from the text (parse and layers);
//   (c) TMXLayer.getTiles() of one layer from script, against filling a new Uint32Array of as
//       many elements in script.
// Rounds alternate measured and baseline; figures are medians.
// Usage: tmx_bench [SIZE (256)] [SCRIPT_CALLS (200)]
#include <expat.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/alternate_rounds.h"
#include "bench/bench_util.h"
#include "bench/script_bench_util.h"
#include "bindings/manual/jsb_gale_manual.h"
#include "engine/2d/Scene.h"
#include "engine/2d/TMXTiledMap.h"
#include "engine/2d/TMXXMLParser.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Base64.h"
#include "engine/base/Director.h"
#include "engine/platform/FileUtils.h"

using namespace bench;

namespace {

// Encodes three bytes as four characters of six bits each, without line breaks: "Man" becomes
// "TWFu". Empty input gives an empty string.
std::string base64(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size because size() - 2 would wrap round to a huge value for input shorter
  // than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // A plain char may be signed; without the casts a byte of 128 or more would extend its sign
    // over the higher bits.
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63],
            kAlphabet[v & 63]};
  }
  // One or two bytes are left over. The missing ones count as zero bits and "=" fills the group up
  // to four characters: "M" gives "TQ==" and "Ma" gives "TWE=".
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// A map of size x size tiles of 16 x 16 with two layers of varied GIDs (1 to 64).
std::string makeMap(int size) {
  // The tileset's 128 x 128 image holds 8 x 8 tiles of 16 pixels, matching its tilecount of 64; as
  // firstgid is 1, the valid GIDs are 1 to 64.
  std::ostringstream text;
  text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.10\" "
          "orientation=\"orthogonal\" "
       << "width=\"" << size << "\" height=\"" << size << "\" tilewidth=\"16\" tileheight=\"16\">\n"
       << " <tileset firstgid=\"1\" name=\"t\" tilewidth=\"16\" tileheight=\"16\" "
          "tilecount=\"64\">\n"
       << "  <image source=\"bench-tiles.png\" width=\"128\" height=\"128\"/>\n </tileset>\n";
  for (int layer = 0; layer < 2; ++layer) {
    // Tile data is four bytes a tile, so a layer of the default size 256 has 262144 bytes before
    // compression.
    std::string raw(static_cast<size_t>(size) * size * 4, '\0');
    for (int i = 0; i < size * size; ++i) {
      // The i / size term shifts each row by one; without it all rows of a 256-wide map would be
      // equal, as 256 x 7 is a multiple of 64. Example for size 256, layer 1, i = 300: 2100 + 13 +
      // 1 = 2114, which leaves 2 modulo 64, so the GID is 3.
      const uint32_t gid = static_cast<uint32_t>((i * 7 + layer * 13 + i / size) % 64 + 1);
      // The GID is copied in the machine's byte order, which is the little-endian order of TMX
      // data on a little-endian host.
      std::memcpy(&raw[static_cast<size_t>(i) * 4], &gid, 4);
    }
    // compressBound gives the largest size the result can have. compress2 then overwrites length
    // with the size really used, and the resize below cuts the string to it.
    uLongf length = compressBound(raw.size());
    std::string packed(length, '\0');
    compress2(reinterpret_cast<Bytef*>(&packed[0]), &length,
              reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 6);
    packed.resize(length);
    // The line breaks and indentation around the base64 belong to the text of the data element, so
    // bareText collects them too.
    text << " <layer name=\"" << (layer == 0 ? "a" : "b") << "\" width=\"" << size << "\" height=\""
         << size << "\">\n  <data encoding=\"base64\" compression=\"zlib\">\n   " << base64(packed)
         << "\n  </data>\n </layer>\n";
  }
  text << "</map>\n";
  return text.str();
}

// The baseline: expat reading the document and collecting each <data> text, base64 decoding
// and inflating it into a tile array.
struct BareState {
  // True between the start and end tags of a data element; bareText ignores text met at other
  // times.
  bool inData = false;
  std::string text;
  std::vector<std::vector<uint32_t>> layers;
  // Tiles expected in each layer. bareParse sets it before parsing, because bareEnd sizes its
  // output array from it.
  size_t tiles = 0;
};

void XMLCALL bareStart(void* data, const XML_Char* name, const XML_Char**) {
  auto* state = static_cast<BareState*>(data);
  if (std::strcmp(name, "data") == 0) {
    state->inData = true;
    // Emptied at each data element, so the second layer's text doesn't follow on from the first's.
    state->text.clear();
  }
}

void XMLCALL bareText(void* data, const XML_Char* s, int len) {
  auto* state = static_cast<BareState*>(data);
  // Expat may deliver one element's text in several pieces, and they are not null-terminated; each
  // is therefore appended by its length.
  if (state->inData) state->text.append(s, static_cast<size_t>(len));
}

// Does the layer's real work once its text is complete: base64 to packed bytes, then packed bytes
// to tiles.
void XMLCALL bareEnd(void* data, const XML_Char* name) {
  auto* state = static_cast<BareState*>(data);
  if (std::strcmp(name, "data") != 0) return;
  state->inData = false;
  std::string packed;
  gale::base64DecodeStrict(state->text, &packed);
  std::vector<uint32_t> tiles(state->tiles);
  // uncompress takes the output's capacity in bytes, not tiles, and writes the size it produced
  // back into the same variable.
  uLongf length = tiles.size() * 4;
  uncompress(reinterpret_cast<Bytef*>(tiles.data()), &length,
             reinterpret_cast<const Bytef*>(packed.data()), packed.size());
  state->layers.push_back(std::move(tiles));
}

// Returns the seconds taken, or -1 when expat reports an error or the document did not yield two
// layers. The handlers reach the state through the parser's user data.
double bareParse(const std::string& text, size_t tiles) {
  const Clock::time_point start = Clock::now();
  BareState state;
  state.tiles = tiles;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(parser, bareStart, bareEnd);
  XML_SetCharacterDataHandler(parser, bareText);
  // XML_TRUE marks this buffer as the last one, so the whole document is parsed in a single call.
  const bool ok =
      XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(parser);
  const double seconds = secondsSince(start);
  return ok && state.layers.size() == 2 ? seconds : -1;
}

// Times the engine's parser on the same text. The layers are only counted when parsing succeeded,
// and release comes before the clock is read, so letting the parsed map go is part of the figure.
double infoParse(const std::string& text) {
  const Clock::time_point start = Clock::now();
  auto* info = new gale::TMXMapInfo();
  const bool ok = info->initWithXML(text, std::string(), nullptr) && info->getLayers().size() == 2;
  info->release();
  const double seconds = secondsSince(start);
  return ok ? seconds : -1;
}

double mapBuild(const std::string& text) {
  const Clock::time_point start = Clock::now();
  auto* map = new gale::TMXTiledMap();
  const bool ok = map->initWithXML(text, std::string()) && map->getLayerNum() == 2;
  map->release();
  const double seconds = secondsSince(start);
  // No director loop runs during these rounds to empty the autorelease pool, so it is cleared
  // here. Doing it after the clock is read keeps it out of the figure and stops objects piling up
  // from round to round.
  gale::PoolManager::getInstance()->getCurrentPool()->clear();
  return ok ? seconds : -1;
}

// Runs the body in a script loop and returns the seconds per call, or -1 on failure. The loop is
// inside one evaluated function, so compiling the script and entering it are spread over all the
// calls: 0.1 s for 200 calls is 0.0005 s each.
double scriptRound(const std::string& body, int calls) {
  se::Value result;
  const std::string script = "(function () { var keep = 0; for (var i = 0; i < " +
                             std::to_string(calls) + "; i++) { " + body + " } return keep; })()";
  const Clock::time_point start = Clock::now();
  const bool ok = se::ScriptEngine::getInstance()->evalString(script.c_str(), -1, &result);
  const double seconds = secondsSince(start) / calls;
  // The body adds to keep, which the function returns. This uses each call's result and lets a run
  // that ended without a number be told from a good one.
  return ok && result.isNumber() ? seconds : -1;
}

// The ratio comes from the comparison itself and may differ slightly from the quotient of the two
// times printed above it. A ratio equal to the goal still counts as met.
void printComparison(const char* measured, const char* baseline, const Comparison& c, double goal) {
  std::printf("%-60s %10.3f ms\n", measured, c.measured * 1e3);
  std::printf("%-60s %10.3f ms\n", baseline, c.baseline * 1e3);
  std::printf("  %-58s %7.2f x   (goal at most %.1f x: %s)\n", "ratio (median of the rounds)",
              c.ratio, goal, c.ratio <= goal ? "met" : "NOT MET");
}

// Passed to addModuleRegisterFunction before the engine starts, ahead of the first script that
// uses ge.TMXTiledMap.
bool registerTiles(se::Object* global) { return js_gale_manual_registerTiles(global); }

}  // namespace

int main(int argc, char** argv) {
  const int size = positiveArgument(argc, argv, 1, 256);
  const int calls = positiveArgument(argc, argv, 2, 200);
  const std::string text = makeMap(size);
  // Widened before multiplying, so the product is computed as size_t and not as int.
  const size_t tiles = static_cast<size_t>(size) * size;

  Comparison parse, getTiles;
  std::vector<double> builds;
  {
    QuietStdout quiet;
    if (!alternate([&] { return infoParse(text); }, [&] { return bareParse(text, tiles); },
                   &parse)) {
      std::fprintf(stderr, "tmx_bench: parsing failed\n");
      return 1;
    }
    // Building the map has no baseline, so it runs in a plain loop; the first kWarmupRounds times
    // are checked for failure but not kept.
    for (int round = 0; round < kWarmupRounds + kRounds; ++round) {
      const double seconds = mapBuild(text);
      if (seconds < 0) {
        std::fprintf(stderr, "tmx_bench: building the map failed\n");
        return 1;
      }
      if (round >= kWarmupRounds) builds.push_back(seconds);
    }

    // The map file for script, in the writable folder.
    const std::string path = gale::FileUtils::getInstance()->getWritablePath() + "tmx_bench.tmx";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // script opens it.
    std::ofstream(path) << text;
    prepareScriptHost();
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->addModuleRegisterFunction(registerTiles);
    // The script runs only if the engine started. It leaves benchLayer and benchCount as globals,
    // which the bodies of both script rounds read.
    if (!engine->start() ||
        !engine->evalString(("var benchLayer = ge.TMXTiledMap.create('" + path +
                             "').getLayer('a'); var benchCount = " + std::to_string(tiles) + ";")
                                .c_str())) {
      std::fprintf(stderr, "tmx_bench: the script side did not start\n");
      return 1;
    }
    if (!alternate(
            [&] { return scriptRound("keep += benchLayer.getTiles().length;", calls); },
            [&] {
              // The baseline allocates and fills as many elements as one layer has tiles, 65536 at
              // the default size.
              return scriptRound(
                  "var a = new Uint32Array(benchCount); for (var j = 0; j < benchCount; j++) "
                  "a[j] = j; keep += a.length;",
                  calls);
            },
            &getTiles)) {
      std::fprintf(stderr, "tmx_bench: a script round failed\n");
      return 1;
    }
    // The file goes once the script rounds are over. The director is destroyed before the script
    // engine, and the pool is cleared last, so it also lets go of anything autoreleased during
    // those two steps.
    std::remove(path.c_str());
    gale::Director::destroyInstance();
    gale::ScriptEngineManager::destroyInstance();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }

  std::printf("tmx_bench: a %d x %d map, two base64 + zlib layers (%zu bytes of text); %d rounds\n",
              size, size, text.size(), kRounds);
  printComparison("TMXMapInfo parsing the map", "expat + base64 + zlib alone, same document", parse,
                  2.0);
  std::printf("%-60s %10.3f ms\n", "TMXTiledMap built from the text (parse included)",
              median(builds) * 1e3);
  // A goal of 1.0 means that fetching a layer's tiles should take no longer than filling an array
  // of that length in script.
  printComparison("TMXLayer.getTiles() from script, one layer",
                  "new Uint32Array(N) filled in script", getTiles, 1.0);
  return 0;
}
