// A frame of skeletons against the same quads as static sprites, in one run: SKELETONS animated
// skeletons of 20 bones and 20 region attachments (advanced, posed and drawn every frame), then
// the same number of quads as sprites of the same texture that never change. Then, in
// alternating rounds: skeletons whose 10 regions a concave clipping polygon clips against the
// same skeletons without the clip; skeletons whose 10 bones a path constraint places against
// the same without the constraint; and reading one skeleton of 100 bones from binary data
// against reading its JSON.
//   build/bench/spine_bench [SKELETONS] [FRAMES]   (needs an X display)
#include <GL/glew.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/alternate_rounds.h"
#include "bench/bench_util.h"
#include "bench/bench_window.h"
#include "bench/hand_written_quads.h"
#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteFrame.h"
#include "engine/base/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/GLViewImpl.h"
#include "engine/platform/PngFile.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"
#include "kits/spine/SkeletonAnimation.h"
#include "kits/spine/SkeletonBinary.h"
#include "kits/spine/SkeletonJson.h"

using namespace bench;

namespace {

// Each bone carries one region, so this is also the number of sprites built per skeleton for the
// still side: 100 skeletons give 2000 quads on both sides.
constexpr int kBones = 20;
// The atlas offsets and the sprites' texture rectangles are computed from this side, while the
// JSON sizes, the atlas sizes and the 32x8 page are written out as numbers. A change here has to
// be made in those as well.
constexpr int kRegionSide = 8;

// A skeleton of kBones bones (a chain bending a little at each joint) with one 8x8 region on
// each, four regions of one 32x8 page, and a looping animation that turns every bone.
void writeSkeleton(const std::filesystem::path& dir) {
  std::ostringstream json;
  json << "{\"skeleton\": {\"spine\": \"3.6.53\"}, \"bones\": [{\"name\": \"b0\"}";
  // b0 is written before the loop because the root has no parent. Each later bone names the one
  // before it, so parents come ahead of their children, and the 4 degree turns add up: b19 stands
  // at 19 * 4 = 76 degrees in the setup pose.
  for (int i = 1; i < kBones; ++i)
    json << ", {\"name\": \"b" << i << "\", \"parent\": \"b" << i - 1
         << "\", \"x\": 6, \"rotation\": 4}";
  json << "], \"slots\": [";
  // Slot i shows region i % 4, so s6 shows r2. The skin below and the sprites in main repeat the
  // same formula; a slot whose attachment name is not in its skin entry would show no region.
  for (int i = 0; i < kBones; ++i)
    json << (i ? ", " : "") << "{\"name\": \"s" << i << "\", \"bone\": \"b" << i
         << "\", \"attachment\": \"r" << i % 4 << "\"}";
  json << "], \"skins\": {\"default\": {";
  for (int i = 0; i < kBones; ++i)
    json << (i ? ", " : "") << "\"s" << i << "\": {\"r" << i % 4
         << "\": {\"width\": 8, \"height\": 8}}";
  json << "}}, \"animations\": {\"wave\": {\"bones\": {";
  // The last key returns to the angle of the first, so the loop has no jump. A curve belongs to
  // the stretch after its key: the first half second is linear, the second half is eased along the
  // Bezier curve.
  for (int i = 0; i < kBones; ++i)
    json << (i ? ", " : "") << "\"b" << i
         << "\": {\"rotate\": [{\"time\": 0, \"angle\": 0}, {\"time\": 0.5, "
         << "\"angle\": 10, \"curve\": [0.25, 0, 0.75, 1]}, {\"time\": 1, \"angle\": 0}]}";
  json << "}}}}";
  std::ofstream(dir / "bench.json") << json.str();
  std::ofstream atlas(dir / "bench.atlas");
  atlas << "\nbench.png\nsize: 32,8\nformat: RGBA8888\nfilter: Nearest,Nearest\nrepeat: none\n";
  // The regions lie side by side on the page: r0 at x 0, r1 at 8, r2 at 16 and r3 at 24, which
  // fills its 32 pixels.
  for (int i = 0; i < 4; ++i)
    atlas << "r" << i << "\n  rotate: false\n  xy: " << i * kRegionSide
          << ", 0\n  size: 8, 8\n  orig: 8, 8\n"
          << "  offset: 0, 0\n  index: -1\n";
  std::vector<unsigned char> rgba(32 * 8 * 4, 255);
  gale::writePngRGBA((dir / "bench.png").string(), 32, 8, rgba.data());
}

// A chain of 10 bones with a region each (the bench page's four regions), turning in a loop;
// `clip`: a concave (L-shaped) clipping polygon over all of them; `path`: a path constraint
// placing the 10 bones along a curve whose position is animated.
void writeFeatureSkeleton(const std::filesystem::path& file, bool clip, bool path) {
  constexpr int kChain = 10;
  std::ostringstream json;
  json << "{\"skeleton\": {\"spine\": \"3.6.52\"}, \"bones\": [{\"name\": \"root\"}";
  // b0 sits on the root, and each later bone starts 6 units along its parent. That equals the bone
  // length, so every joint lies at the tip of the bone before it.
  for (int i = 0; i < kChain; ++i)
    json << ", {\"name\": \"b" << i << "\", \"parent\": \""
         << (i ? "b" + std::to_string(i - 1) : "root") << "\", \"x\": " << (i ? 6 : 0)
         << ", \"length\": 6, \"rotation\": " << (i ? 4 : 0) << "}";
  // Slots are drawn in this order, so the clip slot has to stand ahead of the region slots it
  // clips. The slot exists in both variants and only its attachment differs, which leaves the
  // clipping itself as the difference between the two skeletons.
  json << "], \"slots\": [{\"name\": \"rail\", \"bone\": \"root\", \"attachment\": \"rail\"}, "
       << "{\"name\": \"clip\", \"bone\": \"root\"" << (clip ? ", \"attachment\": \"clip\"" : "")
       << "}";
  for (int i = 0; i < kChain; ++i)
    json << ", {\"name\": \"s" << i << "\", \"bone\": \"b" << i << "\", \"attachment\": \"r"
         << i % 4 << "\"}";
  json << "]";
  if (path) {
    json << ", \"path\": [{\"name\": \"follow\", \"bones\": [";
    for (int i = 0; i < kChain; ++i) json << (i ? ", " : "") << "\"b" << i << "\"";
    json
        << "], \"target\": \"rail\", \"rotateMode\": \"chainScale\", \"spacingMode\": \"length\"}]";
  }
  // Both attachments are written in all variants; the slot or the constraint decides whether they
  // are used. The path's 9 vertices (18 numbers) are three points with a handle on either side, so
  // two curves, and there is one length per point. The polygon's inward corner is at (20, 10), and
  // clipping ends after s9, the last region slot.
  json
      << ", \"skins\": {\"default\": {\"rail\": {\"rail\": {\"type\": \"path\", \"vertexCount\": "
         "9, "
      << "\"vertices\": [-10, -10, 0, 0, 10, 10, 20, 30, 40, 30, 60, 30, 60, 0, 80, 0, 100, 0], "
      << "\"lengths\": [55, 110, 110]}}, \"clip\": {\"clip\": {\"type\": \"clipping\", \"end\": \"s"
      << kChain - 1 << "\", \"vertexCount\": 6, "
      << "\"vertices\": [-10, -20, 70, -20, 70, 10, 20, 10, 20, 40, -10, 40]}}";
  for (int i = 0; i < kChain; ++i)
    json << ", \"s" << i << "\": {\"r" << i % 4 << "\": {\"width\": 8, \"height\": 8}}";
  json << "}}, \"animations\": {\"wave\": {\"bones\": {";
  for (int i = 0; i < kChain; ++i)
    json << (i ? ", " : "") << "\"b" << i
         << "\": {\"rotate\": [{\"time\": 0, \"angle\": 0}, {\"time\": 0.5, \"angle\": 10}, "
         << "{\"time\": 1, \"angle\": 0}]}";
  // This closes only the bone timelines. The path timelines are their sibling inside the same
  // animation, so they must come before the three braces that end the animation, the animation
  // list and the document.
  json << "}";
  if (path)
    json << ", \"paths\": {\"follow\": {\"position\": [{\"time\": 0, \"position\": 0}, "
         << "{\"time\": 1, \"position\": 0.3}]}}";
  json << "}}}";
  std::ofstream(file) << json.str();
}

// A skeleton of `bones` bones, one region slot each, and five animations keying every bone,
// as JSON text and as the same data in binary form.
struct ReadFixture {
  std::string json;
  // Holds zero bytes, so it must be passed on by data() and size() and not as a C string.
  std::string binary;
};

// Appends values to `out` in the encodings of Spine's binary skeleton format. The format carries
// no field names, so the order of the calls is the only thing that gives a value its meaning.
class BinaryOut {
 public:
  void byte(int v) { out.push_back(static_cast<char>(v)); }
  // Seven bits per byte, lowest first, with the high bit set while more follow: 300 becomes AC 02.
  // Zero still takes one byte, and a 32-bit value at most five.
  void varint(uint32_t v) {
    for (; v >= 0x80; v >>= 7) byte(static_cast<int>((v & 0x7F) | 0x80));
    byte(static_cast<int>(v));
  }
  // The length is stored plus one, because a stored 0 means no string at all: "read" is a 5 and
  // four characters, and an empty string is a lone 1.
  void text(const std::string& s) {
    varint(static_cast<uint32_t>(s.size() + 1));
    out += s;
  }
  // The bits of the float, highest byte first whatever the machine's own order: 1.0 becomes 3F 80
  // 00 00.
  void number(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int shift = 24; shift >= 0; shift -= 8) byte(static_cast<int>((bits >> shift) & 0xFF));
  }
  std::string out;
};

// Writes both forms in the same loops so that they describe the same skeleton. Any change to a
// value must be made on both sides. JSON may leave out fields that have their default, but the
// binary form has to state every one, in the order the reader takes them.
ReadFixture readFixture(int bones) {
  constexpr int kAnimations = 5, kKeys = 10;
  std::ostringstream json;
  BinaryOut bin;
  json << "{\"skeleton\": {\"hash\": \"read\", \"spine\": \"3.6.52\", \"width\": 100, \"height\": "
          "100}, "
       << "\"bones\": [";
  bin.text("read");
  bin.text("3.6.52");
  bin.number(100);
  bin.number(100);
  // No nonessential data follows, so the reader expects neither the extra header fields nor a
  // colour after each bone.
  bin.byte(0);
  bin.varint(static_cast<uint32_t>(bones));
  for (int i = 0; i < bones; ++i) {
    // These numbers are exact both as short decimals and as floats, so the text and the binary
    // form give the same values.
    const float x = i ? 6.5f : 0, rotation = i ? 3.25f : 0, length = 6.5f;
    json << (i ? ", " : "") << "{\"name\": \"bone" << i << "\"";
    // The bones form a binary tree instead of a chain: bones 1 and 2 hang from 0, bone 5 from 2
    // and bone 99 from 49. A parent's index is smaller than its child's, so it has been read by
    // the time it is referred to. The root has no parent entry in either form.
    if (i) json << ", \"parent\": \"bone" << (i - 1) / 2 << "\"";
    json << ", \"x\": " << x << ", \"rotation\": " << rotation << ", \"length\": " << length << "}";
    bin.text("bone" + std::to_string(i));
    if (i) bin.varint(static_cast<uint32_t>((i - 1) / 2));
    // Rotation, x, y, scale x and y, shear x and y, length; the 0 after them is the normal
    // transform mode.
    for (float v : {rotation, x, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, length}) bin.number(v);
    bin.varint(0);
  }
  json << "], \"slots\": [";
  bin.varint(static_cast<uint32_t>(bones));
  for (int i = 0; i < bones; ++i) {
    json << (i ? ", " : "") << "{\"name\": \"slot" << i << "\", \"bone\": \"bone" << i
         << "\", \"attachment\": \"r\"}";
    bin.text("slot" + std::to_string(i));
    bin.varint(static_cast<uint32_t>(i));
    for (int k = 0; k < 8; ++k) bin.byte(255);  // white, no dark colour
    bin.text("r");
    bin.varint(0);
  }
  bin.varint(0);  // IK, transform and path constraints
  bin.varint(0);
  bin.varint(0);
  json << "], \"skins\": {\"default\": {";
  bin.varint(static_cast<uint32_t>(bones));
  for (int i = 0; i < bones; ++i) {
    json << (i ? ", " : "") << "\"slot" << i
         << "\": {\"r\": {\"x\": 1.5, \"width\": 8, \"height\": 8}}";
    bin.varint(static_cast<uint32_t>(i));
    bin.varint(1);
    bin.text("r");
    bin.byte(0);  // name: the key
    bin.byte(0);  // region
    bin.byte(0);  // path: the name
    // Rotation, x, y, scale x and y, width, height, followed by four bytes of opaque white. The
    // JSON names only x and the size, as the rest are defaults.
    for (float v : {0.0f, 1.5f, 0.0f, 1.0f, 1.0f, 8.0f, 8.0f}) bin.number(v);
    for (int k = 0; k < 4; ++k) bin.byte(255);
  }
  bin.varint(0);  // other skins
  bin.varint(0);  // events
  json << "}}, \"animations\": {";
  bin.varint(kAnimations);
  for (int a = 0; a < kAnimations; ++a) {
    json << (a ? ", " : "") << "\"anim" << a << "\": {\"bones\": {";
    bin.text("anim" + std::to_string(a));
    bin.varint(0);  // slot timelines
    bin.varint(static_cast<uint32_t>(bones));
    for (int i = 0; i < bones; ++i) {
      json << (i ? ", " : "") << "\"bone" << i << "\": {\"rotate\": [";
      bin.varint(static_cast<uint32_t>(i));
      bin.varint(1);
      bin.byte(0);  // rotate
      bin.varint(kKeys);
      for (int k = 0; k < kKeys; ++k) {
        // Keys run from 0 to 1.125 seconds in steps of 0.125. The angle varies with key and bone
        // and stays below 30: key 5 of bone 3 gets 38 % 30 = 8.
        const float time = static_cast<float>(k) * 0.125f,
                    angle = static_cast<float>((k * 7 + i) % 30);
        json << (k ? ", " : "") << "{\"time\": " << time << ", \"angle\": " << angle;
        bin.number(time);
        bin.number(angle);
        // A curve describes the way to the next key, so the last key has none. The reader does not
        // look for one there, and a byte too many would shift everything after it. Type 2
        // announces a Bezier curve and its four numbers.
        if (k < kKeys - 1) {
          json << ", \"curve\": [0.25, 0, 0.75, 1]";
          bin.byte(2);
          for (float c : {0.25f, 0.0f, 0.75f, 1.0f}) bin.number(c);
        }
        json << "}";
      }
      json << "]}";
    }
    json << "}}";
    // Six empty groups close each animation: IK, transform, path, deform, draw order and events.
    for (int k = 0; k < 6; ++k) bin.varint(0);  // IK ... events
  }
  json << "}}";
  return {json.str(), bin.out};
}

// Median seconds of one read of `fixture` in each form (rounds alternate).
bool compareReads(const ReadFixture& fixture, Comparison* out) {
  constexpr int kReads = 50;
  // Creating and disposing of the reader and freeing the data are inside the timed stretch for
  // both forms. A read that yields no data ends the run with -1, which cannot be mistaken for a
  // time.
  auto timeReads = [&](bool binary) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kReads; ++i) {
      spSkeletonData* data;
      if (binary) {
        spSkeletonBinary* reader = spSkeletonBinary_create(nullptr);
        data = spSkeletonBinary_readSkeletonData(
            reader, reinterpret_cast<const unsigned char*>(fixture.binary.data()),
            fixture.binary.size());
        spSkeletonBinary_dispose(reader);
      } else {
        spSkeletonJson* reader = spSkeletonJson_create(nullptr);
        data = spSkeletonJson_readSkeletonData(reader, fixture.json.data(), fixture.json.size());
        spSkeletonJson_dispose(reader);
      }
      if (data == nullptr) return -1.0;
      spSkeletonData_dispose(data);
    }
    return secondsSince(start) / kReads;
  };
  // Binary is the measured side and JSON the baseline, so the ratio printed at the end is binary /
  // JSON.
  return alternate([&] { return timeReads(true); }, [&] { return timeReads(false); }, out);
}

// Average over whole main loop passes, so it covers whatever is attached to the scene at the time.
// Callers attach just the group they want to measure; `frames` must be above zero.
double frameSeconds(gale::Director* director, int frames) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < frames; ++i) director->mainLoop();
  return secondsSince(start) / frames;
}

}  // namespace

int main(int argc, char** argv) {
  const int skeletons = positiveArgument(argc, argv, 1, 100);
  const int frames = positiveArgument(argc, argv, 2, 30);
  if (!haveDisplay("spine_bench")) return 2;
  // The process id keeps the files of two runs at the same time apart.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("spine_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  writeSkeleton(dir);
  writeFeatureSkeleton(dir / "clip.json", true, false);
  writeFeatureSkeleton(dir / "noclip.json", false, false);
  writeFeatureSkeleton(dir / "path.json", false, true);
  writeFeatureSkeleton(dir / "nopath.json", false, false);
  std::vector<double> skeletonRounds, spriteRounds;
  unsigned skeletonCalls = 0, spriteCalls = 0;
  Comparison clipFrames, pathFrames, reads;
  bool featuresMeasured = false;
  {
    QuietStdout quiet;
    gale::GLViewImpl* view = openBenchWindow();
    if (view == nullptr) return 1;
    gale::Director* director = gale::Director::getInstance();
    gale::FileUtils::getInstance()->addSearchPath(dir.string());
    gale::Scene* scene = gale::Scene::create();
    director->runWithScene(scene);

    gale::Node* animated = gale::Node::create();
    gale::Node* still = gale::Node::create();
    // The groups leave the scene and come back every round. This extra reference keeps them alive
    // in between, until the releases after the last round.
    animated->retain();
    still->retain();
    gale::Texture2D* page = director->getTextureCache()->addImage((dir / "bench.png").string());
    for (int i = 0; i < skeletons; ++i) {
      auto* node = spine::SkeletonAnimation::createWithJsonFile("bench.json", "bench.atlas");
      // A grid of 10 columns and 18 rows, 38 units apart: skeleton 37 stands in column 7, row 3,
      // at (286, 134). Number 180 starts again on the place of number 0.
      const gale::Vec2 at(20 + static_cast<float>(i % 10) * 38,
                          20 + static_cast<float>(i / 10 % 18) * 38);
      node->setPosition(at);
      node->setAnimation(0, "wave", true);
      spTrackEntry* entry = node->getCurrent();
      entry->trackTime = static_cast<float>(i) * 0.01f;  // not all in step
      animated->addChild(node);
      // The same quads, still: where the skeleton's regions stand in its setup pose.
      spSkeleton* skeleton = node->getSkeleton();
      for (int b = 0; b < kBones; ++b) {
        const spBone* bone = skeleton->bones[b];
        auto* sprite = gale::Sprite::createWithSpriteFrame(gale::SpriteFrame::createWithTexture(
            page,
            gale::Rect(static_cast<float>(b % 4 * kRegionSide), 0, kRegionSide, kRegionSide)));
        sprite->setPosition(at + gale::Vec2(bone->worldX, bone->worldY));
        // The sprite's rotation runs the opposite way to the bone's, hence the minus sign.
        sprite->setRotation(-spBone_getWorldRotationX(bone));
        still->addChild(sprite);
      }
    }
    gale::Renderer* renderer = director->getRenderer();
    // Rounds with a negative number are the warm-up: they run in full, but their times are not
    // kept.
    for (int round = -kWarmupRounds; round < kRounds; ++round) {
      scene->addChild(animated);
      const double skeletonFrame = frameSeconds(director, frames);
      // Read straight after this side's frames, before the other side draws and replaces the
      // count. The value of the last round is the one printed.
      skeletonCalls = renderer->getDrawnBatches();
      scene->removeChild(animated, false);
      scene->addChild(still);
      const double spriteFrame = frameSeconds(director, frames);
      spriteCalls = renderer->getDrawnBatches();
      scene->removeChild(still, false);
      if (round >= 0) {
        skeletonRounds.push_back(skeletonFrame);
        spriteRounds.push_back(spriteFrame);
      }
    }
    animated->release();
    still->release();

    // A node of `skeletons` skeletons of one file, in step-shifted loops.
    auto group = [&](const char* file) {
      gale::Node* node = gale::Node::create();
      // The caller owns this reference and has to release the node when its rounds are over.
      node->retain();
      for (int i = 0; i < skeletons; ++i) {
        auto* skeleton = spine::SkeletonAnimation::createWithJsonFile(file, "bench.atlas");
        skeleton->setPosition(20 + static_cast<float>(i % 10) * 38,
                              20 + static_cast<float>(i / 10 % 18) * 38);
        skeleton->setAnimation(0, "wave", true);
        skeleton->getCurrent()->trackTime = static_cast<float>(i) * 0.01f;
        node->addChild(skeleton);
      }
      return node;
    };
    auto framesOf = [&](gale::Node* node) {
      scene->addChild(node);
      const double seconds = frameSeconds(director, frames);
      scene->removeChild(node, false);
      return seconds;
    };
    // All four groups are built before the first timed round, so loading and parsing stay out of
    // the frame times.
    gale::Node* clipped = group("clip.json");
    gale::Node* unclipped = group("noclip.json");
    gale::Node* pathed = group("path.json");
    gale::Node* unpathed = group("nopath.json");
    // The path comparison runs only if the clipping one succeeded. One flag covers both, so a
    // failure in either leaves out all results after the sprite comparison.
    featuresMeasured = alternate([&] { return framesOf(clipped); },
                                 [&] { return framesOf(unclipped); }, &clipFrames) &&
                       alternate([&] { return framesOf(pathed); },
                                 [&] { return framesOf(unpathed); }, &pathFrames);
    // The groups are let go while the director still exists.
    for (gale::Node* node : {clipped, unclipped, pathed, unpathed}) node->release();
    gale::Director::destroyInstance();
  }
  std::filesystem::remove_all(dir);
  const double skeletonMs = median(skeletonRounds) * 1e3, spriteMs = median(spriteRounds) * 1e3;
  std::printf(
      "a frame of %d skeletons of %d bones and %d regions, median of %d rounds of %d frames\n",
      skeletons, kBones, kBones, kRounds, frames);
  std::printf("%-44s %10s %11s\n", "", "ms/frame", "draw calls");
  std::printf("%-44s %10.3f %11u\n", "skeletons advanced, posed and drawn", skeletonMs,
              skeletonCalls);
  std::printf("%-44s %10.3f %11u\n", "the same quads as static sprites", spriteMs, spriteCalls);
  // The goals are printed for the reader only; a ratio above its goal does not change the exit
  // code.
  std::printf("ratio (skeletons / sprites): %.2f (goal <= 2)\n", skeletonMs / spriteMs);
  if (!featuresMeasured) {
    std::printf("the clipping and path skeletons could not be measured\n");
    return 1;
  }
  std::printf("\n%d skeletons of 10 bones and 10 regions, median of %d rounds of %d frames\n",
              skeletons, kRounds, frames);
  std::printf("%-44s %10.3f\n", "clipped by a concave polygon (ms/frame)",
              clipFrames.measured * 1e3);
  std::printf("%-44s %10.3f\n", "the same without the clip", clipFrames.baseline * 1e3);
  std::printf("ratio (clipped / not): %.2f (goal <= 2)\n", clipFrames.ratio);
  std::printf("%-44s %10.3f\n", "bones placed by a path constraint", pathFrames.measured * 1e3);
  std::printf("%-44s %10.3f\n", "the same without the constraint", pathFrames.baseline * 1e3);
  std::printf("ratio (path / none): %.2f (goal <= 1.5)\n", pathFrames.ratio);
  // Built in memory after the engine has shut down and the files are gone: reading skeleton data
  // here needs neither a window nor the directory.
  const ReadFixture fixture = readFixture(100);
  if (!compareReads(fixture, &reads)) {
    std::printf("the 100-bone skeleton could not be read\n");
    return 1;
  }
  std::printf(
      "\nreading a skeleton of 100 bones, 100 regions, 5 animations (%zu bytes binary, %zu JSON)\n",
      fixture.binary.size(), fixture.json.size());
  std::printf("%-44s %10.3f\n", "binary (ms/read)", reads.measured * 1e3);
  std::printf("%-44s %10.3f\n", "JSON (ms/read)", reads.baseline * 1e3);
  std::printf("ratio (binary / JSON): %.2f (goal <= 0.5)\n", reads.ratio);
  return 0;
}
