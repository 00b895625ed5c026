// Benchmark of saving a render texture (a program, not a test). It needs an X server (DISPLAY).
// A 405x720 render texture holding a photo-like picture is saved as PNG and as JPEG with
// RenderTexture::saveToFile inside the real application loop at 60 frames a second (frames in
// real time, the loop waiting for the window's events between them, as a game runs); in the same
// run the same pixels are encoded with bare libpng and libjpeg calls. Figures, each the median of
// several rounds:
//   main thread   the saveToFile call (made once the frame has drawn everything) and, at the end
//                 of the frame's drawing, the work that reads the pixels back and hands them to
//                 the encoding worker (what the game's frame pays);
//   read-back     the bare glReadPixels of the target into memory at the same point of a later
//                 frame, for scale;
//   callback      from the saveToFile call until the callback has run on the main thread (the
//                 frame's buffer swap runs meanwhile);
//   after read    from the read-back until the callback;
//   bare encode   encoding the pixels (already in memory, rows from the top) into a file on the
//                 calling thread;
//   early         the rounds whose callback ran before the next frame's update.
// Every save is flushed to the disk before it replaces the earlier file, and so is each bare
// encode, so that both sides pay the same flush.
// Then a string save: FileUtils::writeStringToFile of 1 KiB and of 256 KiB (a save file, made on
// the calling thread: what it costs the frame), against a bare write of the same bytes that
// flushes too (open, write, fdatasync, close).
// Usage: save_bench [ROUNDS (7)]
#include <GL/glew.h>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "engine/base/Director.h"
#include "engine/base/EventCustom.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/Scheduler.h"
#include "engine/platform/Application.h"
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
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  png_image_write_to_stdio(&png, file, 0, pixels.rgba.data(), 0, nullptr);
  std::fflush(file);
  ::fdatasync(fileno(file));
  std::fclose(file);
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
  std::fflush(file);
  ::fdatasync(fileno(file));
  std::fclose(file);
}

// The bare side of a string save: the bytes written and flushed in place.
bool bareWrite(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                  ::fdatasync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

// Median milliseconds of FileUtils::writeStringToFile and of the bare write, alternating.
void stringSaves(const std::string& folder, std::size_t size, int rounds, double* save,
                 double* bare) {
  const std::string bytes(size, 's');
  std::vector<double> saves, bares;
  gale::FileUtils* files = gale::FileUtils::getInstance();
  for (int round = 0; round < rounds + 2; ++round) {
    Clock::time_point start = Clock::now();
    if (!files->writeStringToFile(bytes, folder + "save.txt")) std::abort();
    const double saved = secondsSince(start);
    start = Clock::now();
    if (!bareWrite(folder + "bare.txt", bytes)) std::abort();
    const double wrote = secondsSince(start);
    if (round < 2) continue;
    saves.push_back(saved * 1000);
    bares.push_back(wrote * 1000);
  }
  *save = median(saves);
  *bare = median(bares);
}

struct Figures {
  std::vector<double> mainThread, readBack, callback, afterRead, bare;
  int early = 0;
};

// The rounds, one save at a time, driven by a per-frame update of the application's loop.
class SaveBench : public gale::Application {
 public:
  explicit SaveBench(int rounds) : _rounds(rounds) {}

  Figures figures[2];  // PNG, JPEG

  bool onLaunchFinished() override {
    // A game's window: frames are not made to wait for GL (the frame-timing benchmarks' window
    // does that), so the save sees the frame as a game has it.
    gale::GLViewImpl* view = openWindow();
    if (view == nullptr) return false;
    gale::Director* director = gale::Director::getInstance();
    director->setFixedDeltaTime(0);  // real time: the loop waits between frames
    director->setAnimationInterval(1.0f / 60);
    gale::FileUtils::getInstance()->setWritablePath("/tmp/velquist_save_bench/");
    _folder = gale::FileUtils::getInstance()->getWritablePath();
    director->runWithScene(gale::Scene::create());

    _picture = makePicture();
    _rt = gale::RenderTexture::create(kWidth, kHeight);
    _rt->retain();
    gale::Sprite* sprite = gale::Sprite::createWithTexture(_picture);
    sprite->setAnchorPoint(gale::Vec2(0, 0));
    _rt->begin();
    sprite->visit();
    _rt->end();
    _pixels = director->getRenderer()->readPixels(_rt->getRenderTarget());
    director->getScheduler()->schedulePerFrame([this](float) { frame(); }, this, 0, false);
    director->getEventDispatcher()->addCustomEventListener(
        gale::Director::EVENT_AFTER_DRAW, [this](gale::EventCustom*) { afterDraw(); });
    return true;
  }

  ~SaveBench() override {
    if (_rt != nullptr) _rt->release();
    if (_picture != nullptr) _picture->release();
    if (!_folder.empty()) gale::FileUtils::getInstance()->removeDirectory(_folder);
  }

 private:
  enum class State { IDLE, ARMED, WAITING, CALLED };

  void frame() {
    ++_updates;
    if (_state == State::WAITING || _state == State::ARMED) return;
    gale::Director* director = gale::Director::getInstance();
    gale::Renderer* renderer = director->getRenderer();
    const bool jpeg = (_save % 2) == 1;
    const bool counted = _save / 2 >= kWarmupRounds;
    Figures& figures = this->figures[jpeg ? 1 : 0];
    if (_state == State::CALLED) {
      // The bare encode and read-back of the same save, between its callback and the next save.
      Clock::time_point start = Clock::now();
      if (jpeg) {
        bareJpeg(_pixels, _folder + "bare.jpg");
      } else {
        barePng(_pixels, _folder + "bare.png");
      }
      const double bare = secondsSince(start);
      if (counted) {
        // Where the save reads: at the end of this frame's drawing. (Read in the update, the
        // first use of the window after a swap would add its revalidation.)
        renderer->queueAfterFrame([this, renderer, &figures] {
          const Clock::time_point readStart = Clock::now();
          const gale::Renderer::PixelData readBack =
              renderer->readPixels(_rt->getRenderTarget(), false);
          figures.readBack.push_back(secondsSince(readStart));
        });
        figures.mainThread.push_back(_mainThread);
        figures.callback.push_back(_untilCallback);
        figures.afterRead.push_back(_afterRead);
        figures.bare.push_back(bare);
        if (_early) ++figures.early;
      }
      _state = State::IDLE;
      // The next save starts a frame later: a long encode here makes the loop run the next frame
      // at once, which would deliver a callback posted meanwhile in that frame's update.
      if (++_save == 2 * (kWarmupRounds + _rounds)) director->end();
      return;
    }
    _state = State::ARMED;
  }

  // The save, asked for once the frame has drawn everything (the latest a game can ask for the
  // frame it has just drawn): its pixels are read at the end of the frame's drawing. Two pieces
  // of after-frame work queued around it time the read-back and hand-over there (they run in the
  // order queued).
  void afterDraw() {
    if (_state != State::ARMED) return;
    gale::Renderer* renderer = gale::Director::getInstance()->getRenderer();
    const gale::Image::Format format =
        (_save % 2) == 1 ? gale::Image::Format::JPG : gale::Image::Format::PNG;
    const std::string name = (_save % 2) == 1 ? "shot.jpg" : "shot.png";
    const uint64_t updateAtSave = _updates;
    _state = State::WAITING;
    auto marker = [renderer, this](bool after) {
      renderer->queueAfterFrame([this, after] {
        if (after) {
          _mainThread = _callTime + secondsSince(_readStart);
        } else {
          _readStart = Clock::now();
        }
      });
    };
    marker(false);
    _start = Clock::now();
    _rt->saveToFile(name, format, true,
                    [this, updateAtSave](gale::RenderTexture*, const std::string&) {
                      _untilCallback = secondsSince(_start);
                      _afterRead = secondsSince(_readStart);
                      _early = _updates == updateAtSave;
                      _state = State::CALLED;
                    });
    _callTime = secondsSince(_start);
    marker(true);
  }

  int _rounds;
  std::string _folder;
  gale::Texture2D* _picture = nullptr;
  gale::RenderTexture* _rt = nullptr;
  gale::Renderer::PixelData _pixels;
  State _state = State::IDLE;
  int _save = 0;  // even PNG, odd JPEG
  uint64_t _updates = 0;
  Clock::time_point _start, _readStart;
  double _callTime = 0, _mainThread = 0, _untilCallback = 0, _afterRead = 0;
  bool _early = false;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = positiveArgument(argc, argv, 1, kRounds);
  if (!haveDisplay("save_bench")) return 2;
  Figures figures[2];
  {
    QuietStdout quiet;
    SaveBench bench(rounds);
    if (bench.run() != 0) return 1;
    figures[0] = bench.figures[0];
    figures[1] = bench.figures[1];
  }
  if (figures[0].bare.empty() || figures[1].bare.empty()) {
    std::fprintf(stderr, "save_bench: no round finished\n");
    return 1;
  }
  std::printf(
      "saveToFile of a %dx%d render texture at 60 frames a second, median of %d rounds "
      "(ms)\n",
      kWidth, kHeight, rounds);
  std::printf("%-6s %12s %10s %10s %11s %12s %12s %15s %6s\n", "format", "main thread", "read-back",
              "callback", "after read", "bare encode", "main / bare", "callback / bare", "early");
  const char* names[2] = {"PNG", "JPEG"};
  for (int f = 0; f < 2; ++f) {
    const double mainThread = median(figures[f].mainThread) * 1000;
    const double readBack = median(figures[f].readBack) * 1000;
    const double callback = median(figures[f].callback) * 1000;
    const double afterRead = median(figures[f].afterRead) * 1000;
    const double bare = median(figures[f].bare) * 1000;
    std::printf("%-6s %12.3f %10.3f %10.2f %11.2f %12.2f %11.1f%% %15.2f %3d/%d\n", names[f],
                mainThread, readBack, callback, afterRead, bare, 100 * mainThread / bare,
                callback / bare, figures[f].early, rounds);
  }

  const std::string folder = "/tmp/velquist_save_bench_strings/";
  ::mkdir(folder.c_str(), 0755);
  std::printf("\nstring saves, median of %d rounds (ms)\n", 4 * rounds);
  std::printf("%-10s %20s %28s %8s\n", "size", "writeStringToFile", "bare write + fdatasync",
              "ratio");
  for (const std::size_t size : {std::size_t{1} << 10, std::size_t{256} << 10}) {
    double save = 0, bare = 0;
    stringSaves(folder, size, 4 * rounds, &save, &bare);
    std::printf("%-10s %20.3f %28.3f %7.2fx\n", (std::to_string(size >> 10) + " KiB").c_str(), save,
                bare, save / bare);
  }
  gale::FileUtils::getInstance()->removeDirectory(folder);
  return 0;
}
