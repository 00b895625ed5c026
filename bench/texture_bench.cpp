// Benchmark of images, textures and sprites (a program, not a test). It needs an X server
// (DISPLAY). In one run:
//   (a) decoding a 1024x1024 PNG file and uploading it as a texture through the engine
//       (Image + Texture2D::initWithImage), against a bare libpng decode of the same file and
//       glTexImage2D;
//   (b) a director frame of N sprites showing frames of one sheet, batched (SpriteBatchNode) and
//       not, against the hand-written GL loop of the render benchmark drawing N quads of the
//       texture from one prebuilt buffer.
// Every figure ends with glFinish and is the median of several rounds.
// Usage: texture_bench [SPRITES (10000)] [FRAMES_PER_ROUND (20)]
#include <GL/glew.h>
#include <png.h>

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
#include "engine/2d/SpriteBatchNode.h"
#include "engine/2d/SpriteFrame.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/platform/GLViewImpl.h"
#include "engine/platform/Image.h"
#include "engine/platform/PngFile.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"

using namespace bench;

namespace {

// Side in pixels of the square test image: at four bytes a pixel the decoded image is 1024 x 1024
// x 4 = 4194304 bytes.
constexpr int kImageSide = 1024;

// A photo-like image: gradients with some noise, so it compresses as real art does.
std::string writeTestImage() {
  std::vector<unsigned char> rgba(static_cast<size_t>(kImageSide) * kImageSide * 4);
  // The seed is fixed, so each run of the benchmark encodes, decodes and uploads the same pixels.
  unsigned seed = 12345;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    // A linear congruential step that relies on unsigned arithmetic wrapping. The channels below
    // take their noise from the top bits, because the low bits of such a generator repeat after
    // short periods.
    seed = seed * 1103515245u + 12345u;
    const size_t p = i / 4;
    const unsigned x = static_cast<unsigned>(p % kImageSide),
                   y = static_cast<unsigned>(p / kImageSide);
    // Red runs from 0 to 255 across the width (x = 1023 gives 255) plus noise of 0 to 15, and the
    // cast wraps a sum above 255: 255 + 3 is stored as 2. Green does the same down the height with
    // noise of 0 to 7.
    rgba[i] = static_cast<unsigned char>(x / 4 + (seed >> 28));
    rgba[i + 1] = static_cast<unsigned char>(y / 4 + (seed >> 29));
    rgba[i + 2] = static_cast<unsigned char>((x + y) / 8);
    // Alpha stays between 200 and 231, since the five top bits add at most 31. The image is
    // therefore translucent everywhere and its alpha channel has to be kept.
    rgba[i + 3] = static_cast<unsigned char>(200 + (seed >> 27));
  }
  const std::string path = "/tmp/velquist_texture_bench.png";
  gale::writePngRGBA(path, kImageSide, kImageSide, rgba.data());
  return path;
}

// Times the engine's way from file to texture, in seconds. The file is read inside the timed span,
// as it is in bareLoad, so the two figures cover the same work.
double engineLoad(const std::string& path) {
  const Clock::time_point start = Clock::now();
  auto* image = new gale::Image();
  image->initWithImageFile(path);
  auto* texture = new gale::Texture2D();
  texture->initWithImage(image);
  // GL may queue the upload and return at once; glFinish waits until it is done, so the clock
  // doesn't stop early.
  glFinish();
  const double seconds = secondsSince(start);
  // Both objects came from new, so this function gives up its own references, after the clock has
  // been read.
  texture->release();
  image->release();
  return seconds;
}

// Times the same job with libpng's simplified API and plain GL calls: read the whole file into
// memory, decode it to RGBA, upload it and wait for GL.
double bareLoad(const std::string& path) {
  const Clock::time_point start = Clock::now();
  FILE* file = std::fopen(path.c_str(), "rb");
  std::vector<unsigned char> bytes;
  if (file != nullptr) {
    // The file's size is found by seeking to its end; the second seek goes back to the start for
    // the read.
    std::fseek(file, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(std::ftell(file)));
    std::fseek(file, 0, SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) bytes.clear();
    std::fclose(file);
  }
  // libpng requires the structure to be zeroed and its version set before the read begins.
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png_image_begin_read_from_memory(&png, bytes.data(), bytes.size());
  // Beginning the read fills in width, height and the file's own format. Setting the format
  // afterwards asks for conversion to RGBA, and must come before PNG_IMAGE_SIZE, which computes
  // the buffer's size from it.
  png.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(png));
  // A row stride of 0 means tightly packed rows, which is the layout that buffer was sized for.
  png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(png.width),
               static_cast<GLsizei>(png.height), 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glFinish();
  const double seconds = secondsSince(start);
  glDeleteTextures(1, &name);
  // The calls above changed the texture binding without going through GLStateCache, so its record
  // is dropped before the engine draws or loads again.
  gale::GLStateCache::getInstance().invalidate();
  return seconds;
}

// A sheet of four 16x16 frames in a 32x32 texture.
gale::Texture2D* makeSheet(std::vector<gale::SpriteFrame*>* frames) {
  // Every byte is 255, so the sheet is opaque white and its four frames differ only in their
  // rectangles.
  std::vector<unsigned char> rgba(32 * 32 * 4, 255);
  auto* image = new gale::Image();
  image->initWithRawData(rgba.data(), static_cast<ssize_t>(rgba.size()), 32, 32, true);
  auto* texture = new gale::Texture2D();
  texture->initWithImage(image);
  image->release();
  // Frames are laid out row by row: i = 1 lies at (16, 0), i = 2 at (0, 16) and i = 3 at (16, 16).
  for (int i = 0; i < 4; ++i) {
    gale::SpriteFrame* frame = gale::SpriteFrame::createWithTexture(
        texture,
        gale::Rect(static_cast<float>(i % 2) * 16, static_cast<float>(i / 2) * 16, 16, 16));
    // The caller owns one reference to each frame and one to the returned texture; main releases
    // them after the last round.
    frame->retain();
    frames->push_back(frame);
  }
  return texture;
}

// N sprites of the sheet's frames in the benchmark grid, each 8x8 points, under `parent`.
void addSprites(gale::Node* parent, const std::vector<gale::SpriteFrame*>& frames, int sprites) {
  for (int i = 0; i < sprites; ++i) {
    // Neighbouring sprites show different frames in turn (sprite 5 shows frame 1), yet all share
    // one texture, which is what lets them be batched.
    gale::Sprite* sprite = gale::Sprite::createWithSpriteFrame(frames[static_cast<size_t>(i) % 4]);
    // With the anchor at the corner, quadPosition places the sprite's corner and not its centre.
    sprite->setAnchorPoint(gale::Vec2(0, 0));
    sprite->setScale(kQuadSize / 16.0f);
    sprite->setPosition(quadPosition(i));
    parent->addChild(sprite);
  }
  // Parents start hidden, so that main can show one of them at a time.
  parent->setVisible(false);
}

}  // namespace

int main(int argc, char** argv) {
  const int sprites = positiveArgument(argc, argv, 1, 10000);
  const int frames = positiveArgument(argc, argv, 2, 20);
  if (!haveDisplay("texture_bench")) return 2;
  std::vector<double> engineRounds, bareRounds, batchedRounds, looseRounds, handRounds;
  unsigned batchedCalls = 0, looseCalls = 0;
  {
    // Standard output is quiet until this block ends. The results are therefore collected in
    // variables declared outside it and printed after it.
    QuietStdout quiet;
    gale::GLViewImpl* view = openBenchWindow();
    if (view == nullptr) return 1;
    gale::Director* director = gale::Director::getInstance();

    const std::string path = writeTestImage();
    // Rounds with a negative number are warm-up: they run in full, but their times are dropped,
    // which leaves kRounds samples in each list.
    for (int round = -kWarmupRounds; round < kRounds; ++round) {
      const double engine = engineLoad(path);
      const double bare = bareLoad(path);
      if (round >= 0) {
        engineRounds.push_back(engine);
        bareRounds.push_back(bare);
      }
    }
    std::remove(path.c_str());

    std::vector<gale::SpriteFrame*> sheetFrames;
    gale::Texture2D* sheet = makeSheet(&sheetFrames);
    gale::Scene* scene = gale::Scene::create();
    gale::SpriteBatchNode* batch = gale::SpriteBatchNode::createWithTexture(sheet);
    gale::Node* loose = gale::Node::create();
    addSprites(batch, sheetFrames, sprites);
    addSprites(loose, sheetFrames, sprites);
    scene->addChild(batch);
    scene->addChild(loose);
    director->runWithScene(scene);
    HandWrittenQuads handWritten(sprites);
    // The hand-written loop takes a pair of textures; giving it the sheet twice keeps it to one
    // texture, like the sprites.
    gale::Texture2D* const one[2] = {sheet, sheet};
    gale::Renderer* renderer = director->getRenderer();
    for (int round = -kWarmupRounds; round < kRounds; ++round) {
      // The cast gives both list elements the type Node*, without which the list's type could not
      // be deduced. Both parents stay in the scene throughout, and only visibility selects what is
      // drawn.
      for (gale::Node* shown : {static_cast<gale::Node*>(batch), loose}) {
        shown->setVisible(true);
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < frames; ++i) director->mainLoop();
        // Time per frame: 20 frames in 0.1 s count as 0.005 s.
        const double seconds = secondsSince(start) / frames;
        // Hidden again before the other parent's turn. The batch count read next belongs to the
        // last frame drawn with this parent visible.
        shown->setVisible(false);
        (shown == batch ? batchedCalls : looseCalls) = renderer->getDrawnBatches();
        if (round >= 0) (shown == batch ? batchedRounds : looseRounds).push_back(seconds);
      }
      const Clock::time_point start = Clock::now();
      for (int i = 0; i < frames; ++i) handWritten.frame(view, one);
      if (round >= 0) handRounds.push_back(secondsSince(start) / frames);
    }
    // Gives back the references taken in makeSheet, before the director is destroyed.
    for (gale::SpriteFrame* frame : sheetFrames) frame->release();
    sheet->release();
    gale::Director::destroyInstance();
  }
  const double engineMs = median(engineRounds) * 1e3, bareMs = median(bareRounds) * 1e3;
  std::printf("decode and upload of a %dx%d PNG, median of %d rounds\n", kImageSide, kImageSide,
              kRounds);
  std::printf("%-40s %10.3f ms\n", "Image + Texture2D::initWithImage", engineMs);
  std::printf("%-40s %10.3f ms\n", "bare libpng + glTexImage2D", bareMs);
  // This is the quotient of the two medians, not a median of per-round ratios; the sprite ratios
  // below are formed the same way.
  std::printf("ratio (engine / bare):                    %.2f (goal <= 1.5)\n", engineMs / bareMs);
  const double batchedMs = median(batchedRounds) * 1e3, looseMs = median(looseRounds) * 1e3,
               handMs = median(handRounds) * 1e3;
  std::printf("\na frame of %d sprites of one sheet, median of %d rounds of %d frames\n", sprites,
              kRounds, frames);
  std::printf("%-40s %10s %11s\n", "", "ms/frame", "draw calls");
  std::printf("%-40s %10.3f %11u\n", "sprite batch node", batchedMs, batchedCalls);
  std::printf("%-40s %10.3f %11u\n", "sprites, not batched", looseMs, looseCalls);
  // The hand-written loop's draw count is a constant written here, while the other two come from
  // the renderer.
  std::printf("%-40s %10.3f %11u\n", "hand-written GL", handMs, 1u);
  std::printf("ratio, batched (batch node / hand-written):  %.2f (goal <= 2)\n",
              batchedMs / handMs);
  std::printf("ratio, not batched (sprites / hand-written): %.2f\n", looseMs / handMs);
  return 0;
}
