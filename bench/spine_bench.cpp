// A frame of skeletons against the same quads as static sprites, in one run: SKELETONS animated
// skeletons of 20 bones and 20 region attachments (advanced, posed and drawn every frame), then
// the same number of quads as sprites of the same texture that never change.
//   build/bench/spine_bench [SKELETONS] [FRAMES]   (needs an X display)
#include <GL/glew.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

using namespace bench;

namespace {

constexpr int kBones = 20;
constexpr int kRegionSide = 8;

// A skeleton of kBones bones (a chain bending a little at each joint) with one 8x8 region on
// each, four regions of one 32x8 page, and a looping animation that turns every bone.
void writeSkeleton(const std::filesystem::path& dir) {
  std::ostringstream json;
  json << "{\"skeleton\": {\"spine\": \"3.6.53\"}, \"bones\": [{\"name\": \"b0\"}";
  for (int i = 1; i < kBones; ++i)
    json << ", {\"name\": \"b" << i << "\", \"parent\": \"b" << i - 1
         << "\", \"x\": 6, \"rotation\": 4}";
  json << "], \"slots\": [";
  for (int i = 0; i < kBones; ++i)
    json << (i ? ", " : "") << "{\"name\": \"s" << i << "\", \"bone\": \"b" << i
         << "\", \"attachment\": \"r" << i % 4 << "\"}";
  json << "], \"skins\": {\"default\": {";
  for (int i = 0; i < kBones; ++i)
    json << (i ? ", " : "") << "\"s" << i << "\": {\"r" << i % 4
         << "\": {\"width\": 8, \"height\": 8}}";
  json << "}}, \"animations\": {\"wave\": {\"bones\": {";
  for (int i = 0; i < kBones; ++i)
    json << (i ? ", " : "") << "\"b" << i
         << "\": {\"rotate\": [{\"time\": 0, \"angle\": 0}, {\"time\": 0.5, "
         << "\"angle\": 10, \"curve\": [0.25, 0, 0.75, 1]}, {\"time\": 1, \"angle\": 0}]}";
  json << "}}}}";
  std::ofstream(dir / "bench.json") << json.str();
  std::ofstream atlas(dir / "bench.atlas");
  atlas << "\nbench.png\nsize: 32,8\nformat: RGBA8888\nfilter: Nearest,Nearest\nrepeat: none\n";
  for (int i = 0; i < 4; ++i)
    atlas << "r" << i << "\n  rotate: false\n  xy: " << i * kRegionSide
          << ", 0\n  size: 8, 8\n  orig: 8, 8\n"
          << "  offset: 0, 0\n  index: -1\n";
  std::vector<unsigned char> rgba(32 * 8 * 4, 255);
  gale::writePngRGBA((dir / "bench.png").string(), 32, 8, rgba.data());
}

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
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("spine_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  writeSkeleton(dir);
  std::vector<double> skeletonRounds, spriteRounds;
  unsigned skeletonCalls = 0, spriteCalls = 0;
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
    animated->retain();
    still->retain();
    gale::Texture2D* page = director->getTextureCache()->addImage((dir / "bench.png").string());
    for (int i = 0; i < skeletons; ++i) {
      auto* node = spine::SkeletonAnimation::createWithJsonFile("bench.json", "bench.atlas");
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
        sprite->setRotation(-spBone_getWorldRotationX(bone));
        still->addChild(sprite);
      }
    }
    gale::Renderer* renderer = director->getRenderer();
    for (int round = -kWarmupRounds; round < kRounds; ++round) {
      scene->addChild(animated);
      const double skeletonFrame = frameSeconds(director, frames);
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
  std::printf("ratio (skeletons / sprites): %.2f (goal <= 2)\n", skeletonMs / spriteMs);
  return 0;
}
