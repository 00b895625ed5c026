// Benchmark of armature displays (a program, not a test). It needs an X server (DISPLAY).
// In one run: a director frame of ARMATURES armatures of 20 bones and 20 image slots, each
// advanced by its display (a looping animation turns every bone) and drawn, against the same
// quads (ARMATURES x 20) drawn as static sprites of the same texture entry. Every figure ends
// with glFinish and is the median of several rounds. A cache frame rate makes the armatures
// reuse the poses of the animation's frames at that rate once computed.
// Usage: dragonbones_bench [ARMATURES (100)] [FRAMES_PER_ROUND (20)] [CACHE_FRAME_RATE (none)]
#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/bench_window.h"
#include "bench/frame_bench_util.h"
#include "bench/hand_written_quads.h"
#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/platform/GLViewImpl.h"
#include "engine/platform/Image.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "kits/dragonbones/Animation.h"
#include "kits/dragonbones/Armature.h"
#include "kits/dragonbones/GEArmatureDisplay.h"
#include "kits/dragonbones/GEFactory.h"
#include "kits/dragonbones/Slot.h"

using namespace bench;

namespace {

constexpr int kBones = 20;

// A tree of 20 bones (bone i hangs on bone (i - 1) / 2), one image slot per bone, and one
// looping animation that turns every bone once a second.
std::string skeleton() {
  std::string bones, slots, displays, timelines;
  for (int i = 0; i < kBones; ++i) {
    const std::string name = "b" + std::to_string(i);
    const std::string parent = i == 0 ? "" : ",\"parent\":\"b" + std::to_string((i - 1) / 2) + "\"";
    bones += std::string(i ? "," : "") + "{\"name\":\"" + name + "\"" + parent +
             ",\"length\":6,\"transform\":{\"x\":" + (i ? "6" : "0") +
             ",\"y\":" + std::to_string(i % 3) + "}}";
    slots += std::string(i ? "," : "") + "{\"name\":\"s" + std::to_string(i) + "\",\"parent\":\"" +
             name + "\"}";
    displays += std::string(i ? "," : "") + "{\"name\":\"s" + std::to_string(i) +
                "\",\"display\":[{\"name\":\"quad\"}]}";
    timelines += std::string(i ? "," : "") + "{\"name\":\"" + name +
                 "\",\"rotateFrame\":[{\"duration\":30,\"tweenEasing\":0,\"rotate\":0},"
                 "{\"duration\":30,\"tweenEasing\":0,\"rotate\":180},{\"duration\":0,"
                 "\"rotate\":360}]}";
  }
  return "{\"name\":\"bench\",\"version\":\"5.5\",\"frameRate\":60,\"armature\":[{\"name\":"
         "\"rig\",\"defaultActions\":[{\"gotoAndPlay\":\"spin\"}],\"bone\":[" +
         bones + "],\"slot\":[" + slots + "],\"skin\":[{\"slot\":[" + displays +
         "]}],\"animation\":[{\"name\":\"spin\",\"duration\":60,\"playTimes\":0,\"bone\":[" +
         timelines + "]}]}]}";
}

const char* const kAtlas =
    "{\"name\":\"bench\",\"width\":16,\"height\":16,\"SubTexture\":[{\"name\":\"quad\",\"x\":0,"
    "\"y\":0,\"width\":8,\"height\":8}]}";

gale::Texture2D* makeTexture() {
  std::vector<unsigned char> rgba(16 * 16 * 4, 255);
  auto* image = new gale::Image();
  image->initWithRawData(rgba.data(), static_cast<ssize_t>(rgba.size()), 16, 16, true);
  auto* texture = new gale::Texture2D();
  texture->initWithImage(image);
  image->release();
  return texture;
}

}  // namespace

int main(int argc, char** argv) {
  const int armatures = positiveArgument(argc, argv, 1, 100);
  const int frames = positiveArgument(argc, argv, 2, 20);
  const int cacheFrameRate = positiveArgument(argc, argv, 3, 0);
  if (!haveDisplay("dragonbones_bench")) return 2;
  std::vector<double> armatureRounds, spriteRounds, advanceRounds;
  unsigned armatureCalls = 0, spriteCalls = 0;
  {
    QuietStdout quiet;
    gale::GLViewImpl* view = openBenchWindow();
    if (view == nullptr) return 1;
    gale::Director* director = gale::Director::getInstance();
    gale::Texture2D* texture = makeTexture();
    auto* factory = new dragonBones::GEFactory();
    factory->parseDragonBonesData(skeleton().c_str());
    factory->parseTextureAtlasData(kAtlas, texture);

    gale::Scene* scene = gale::Scene::create();
    gale::Node* rigs = gale::Node::create();
    gale::Node* sprites = gale::Node::create();
    scene->addChild(rigs);
    scene->addChild(sprites);
    std::vector<dragonBones::Armature*> built;
    for (int i = 0; i < armatures; ++i) {
      dragonBones::GEArmatureDisplay* display = factory->buildArmatureDisplay("rig");
      const gale::Vec2 at(20.0f + static_cast<float>(i % 10) * 38.0f,
                          40.0f + static_cast<float>(i / 10 % 18) * 38.0f);
      display->setPosition(at);
      display->getArmature()->setCacheFrameRate(static_cast<unsigned int>(cacheFrameRate));
      display->getArmature()->getAnimation()->play();  // the default animation
      display->advanceTimeBySelf(true);
      rigs->addChild(display);
      built.push_back(display->getArmature());
      // The same quads as plain sprites, where the armature's slots start.
      for (dragonBones::Slot* slot : display->getArmature()->getSlots()) {
        gale::Sprite* sprite = factory->getTextureDisplay("quad");
        sprite->setPosition(at + gale::Vec2(slot->global.x, -slot->global.y));
        sprites->addChild(sprite);
      }
    }
    director->runWithScene(scene);
    gale::Renderer* renderer = director->getRenderer();
    for (int round = -kWarmupRounds; round < kRounds; ++round) {
      for (gale::Node* shown : {rigs, sprites}) {
        shown->setVisible(true);
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < frames; ++i) director->mainLoop();
        const double seconds = secondsSince(start) / frames;
        shown->setVisible(false);
        (shown == rigs ? armatureCalls : spriteCalls) = renderer->getDrawnBatches();
        if (round >= 0) (shown == rigs ? armatureRounds : spriteRounds).push_back(seconds);
      }
    }
    // The armatures' own share: advancing them (animation, bones, slots) without drawing.
    for (int round = -kWarmupRounds; round < kRounds; ++round) {
      const Clock::time_point start = Clock::now();
      for (int i = 0; i < frames; ++i) {
        for (dragonBones::Armature* armature : built) armature->advanceTime(1.0f / 60.0f);
      }
      if (round >= 0) advanceRounds.push_back(secondsSince(start) / frames);
    }
    for (dragonBones::Armature* armature : built) armature->dispose();
    delete factory;
    texture->release();
    gale::Director::destroyInstance();
  }
  const double armatureMs = median(armatureRounds) * 1e3, spriteMs = median(spriteRounds) * 1e3;
  const std::string caching = cacheFrameRate > 0
                                  ? "poses cached at " + std::to_string(cacheFrameRate) + " fps"
                                  : "poses not cached";
  std::printf(
      "a frame of %d armatures (%d bones, %d image slots each), median of %d rounds of %d "
      "frames, %s\n",
      armatures, kBones, kBones, kRounds, frames, caching.c_str());
  std::printf("%-44s %10.3f ms  (%u draw calls)\n", "armatures advanced and drawn", armatureMs,
              armatureCalls);
  std::printf("%-44s %10.3f ms  (%u draw calls)\n", "the same quads as static sprites", spriteMs,
              spriteCalls);
  std::printf("%-44s %10.3f ms\n", "the armatures advanced only (not drawn)",
              median(advanceRounds) * 1e3);
  std::printf("ratio (armatures / sprites):                  %.2f (goal <= 2)\n",
              armatureMs / spriteMs);
  return 0;
}
