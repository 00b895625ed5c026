// Benchmark of saving a render texture (a program, not a test). It needs an X server (DISPLAY).
// A 405x720 render texture holding a photo-like picture is saved as PNG and as JPEG with
// RenderTexture::saveToFile; in the same run the same pixels are encoded with bare libpng and
// libjpeg calls. Figures, each the median of several rounds:
//   main thread   the saveToFile call and the render that reads the pixels back and hands them
//                 to the encoding worker (what the game's frame pays);
//   callback      from the saveToFile call until the callback has run on the main thread (the
//                 director's frames running meanwhile);
//   bare encode   reading the pixels back and encoding them into a file on the calling thread.
// Usage: save_bench [ROUNDS (7)]
#include <GL/glew.h>
#include <png.h>

// libjpeg's header needs FILE and size_t declared first.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "bench/bench_util.h"
#include "bench/bench_window.h"
#include "bench/hand_written_quads.h"
#include "engine/2d/RenderTexture.h"
#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/GLViewImpl.h"
#include "engine/platform/Image.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"

using namespace bench;

namespace {

constexpr int kWidth = 405;
constexpr int kHeight = 720;

// A photo-like picture (gradients with noise, so it compresses as real art does) as a texture.
gale::Texture2D* makePicture() {
  std::vector<unsigned char> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
  unsigned seed = 12345;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    seed = seed * 1103515245u + 12345u;
    const size_t p = i / 4;
    const unsigned x = static_cast<unsigned>(p % kWidth), y = static_cast<unsigned>(p / kWidth);
    rgba[i] = static_cast<unsigned char>(x / 2 + (seed >> 28));
    rgba[i + 1] = static_cast<unsigned char>(y / 3 + (seed >> 29));
    rgba[i + 2] = static_cast<unsigned char>((x + y) / 5);
    rgba[i + 3] = 255;
  }
  auto* image = new gale::Image();
  image->initWithRawData(rgba.data(), static_cast<ssize_t>(rgba.size()), kWidth, kHeight, true);
  auto* texture = new gale::Texture2D();
  texture->initWithImage(image);
  image->release();
  return texture;
}

// The same pixels (top-down RGBA) into a file with libpng's simplified writer, with alpha.
void barePng(const gale::Renderer::PixelData& pixels, const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(pixels.width);
  png.height = static_cast<png_uint_32>(pixels.height);
  png.format = PNG_FORMAT_RGBA;
  png_image_write_to_file(&png, path.c_str(), 0, pixels.rgba.data(), 0, nullptr);
}

// The same pixels as a quality-90 JPEG (RGB rows made one at a time).
void bareJpeg(const gale::Renderer::PixelData& pixels, const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(pixels.width);
  info.image_height = static_cast<JDIMENSION>(pixels.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(pixels.width) * 3);
  while (info.next_scanline < info.image_height) {
    const unsigned char* src =
        &pixels.rgba[static_cast<size_t>(info.next_scanline) * pixels.width * 4];
    for (int x = 0; x < pixels.width; ++x) {
      row[static_cast<size_t>(x) * 3] = src[x * 4];
      row[static_cast<size_t>(x) * 3 + 1] = src[x * 4 + 1];
      row[static_cast<size_t>(x) * 3 + 2] = src[x * 4 + 2];
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
}

struct Figures {
  std::vector<double> mainThread, callback, bare;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = positiveArgument(argc, argv, 1, kRounds);
  if (!haveDisplay("save_bench")) return 2;
  Figures figures[2];  // PNG, JPEG
  {
    QuietStdout quiet;
    gale::GLViewImpl* view = openBenchWindow();
    if (view == nullptr) return 1;
    gale::Director* director = gale::Director::getInstance();
    gale::Renderer* renderer = director->getRenderer();
    gale::FileUtils::getInstance()->setWritablePath("/tmp/velquist_save_bench/");
    const std::string folder = gale::FileUtils::getInstance()->getWritablePath();
    director->runWithScene(gale::Scene::create());
    director->mainLoop();

    gale::Texture2D* picture = makePicture();
    gale::RenderTexture* rt = gale::RenderTexture::create(kWidth, kHeight);
    rt->retain();
    gale::Sprite* sprite = gale::Sprite::createWithTexture(picture);
    sprite->setAnchorPoint(gale::Vec2(0, 0));
    rt->begin();
    sprite->visit();
    rt->end();
    const gale::Renderer::PixelData pixels = renderer->readPixels(rt->getRenderTarget());

    bool called = false;
    const auto callback = [&called](gale::RenderTexture*, const std::string&) { called = true; };
    for (int round = -kWarmupRounds; round < rounds; ++round) {
      for (int f = 0; f < 2; ++f) {
        const bool jpeg = f == 1;
        const gale::Image::Format format =
            jpeg ? gale::Image::Format::JPG : gale::Image::Format::PNG;
        const std::string name = jpeg ? "shot.jpg" : "shot.png";
        called = false;
        // The main thread's share: the call, and the render that reads the pixels and hands them
        // to the worker (nothing else is queued).
        Clock::time_point start = Clock::now();
        rt->saveToFile(name, format, true, callback);
        renderer->render();
        const double mainThread = secondsSince(start);
        while (!called) director->mainLoop();
        const double untilCallback = secondsSince(start);

        start = Clock::now();
        if (jpeg) {
          bareJpeg(pixels, folder + "bare.jpg");
        } else {
          barePng(pixels, folder + "bare.png");
        }
        const double bare = secondsSince(start);
        if (round >= 0) {
          figures[f].mainThread.push_back(mainThread);
          figures[f].callback.push_back(untilCallback);
          figures[f].bare.push_back(bare);
        }
        gale::PoolManager::getInstance()->getCurrentPool()->clear();
      }
    }
    rt->release();
    picture->release();
    gale::FileUtils::getInstance()->removeDirectory(folder);
  }
  std::printf("saveToFile of a %dx%d render texture, median of %d rounds (ms)\n", kWidth, kHeight,
              rounds);
  std::printf("%-6s %12s %12s %12s %14s %14s\n", "format", "main thread", "callback", "bare encode",
              "main / bare", "callback / bare");
  const char* names[2] = {"PNG", "JPEG"};
  for (int f = 0; f < 2; ++f) {
    const double mainThread = median(figures[f].mainThread) * 1000;
    const double callback = median(figures[f].callback) * 1000;
    const double bare = median(figures[f].bare) * 1000;
    std::printf("%-6s %12.2f %12.2f %12.2f %13.1f%% %14.2f\n", names[f], mainThread, callback, bare,
                100 * mainThread / bare, callback / bare);
  }
  return 0;
}
