/*
 * Draws nodes into an off-screen target, shows the result through a sprite and reads it back as an
 * image or a file. A begin call opens a renderer group, whatever is queued until end lands in that
 * group, and end closes it and, outside a render, runs it at once. The open group's id and the
 * render serial are the shared state by which begin and end recognise each other. Saving is spread
 * over time: the pixels are read after the frame's drawing, encoded by a worker, and reported back
 * on the main thread. Initialisation must have succeeded first, as the drawing and reading calls
 * refuse to work without a target.
 */
#include "engine/2d/RenderTexture.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "engine/2d/Sprite.h"
#include "engine/base/AsyncTaskPool.h"
#include "engine/base/Autoreleased.h"
#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/renderer/Renderer.h"

namespace gale {

namespace {

// The only bits beginTarget looks at when it decides whether a clear is wanted.
constexpr unsigned int kClearBits =
    GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;

bool isColourFormat(Texture2D::PixelFormat format) {
  switch (format) {
    case Texture2D::PixelFormat::AUTO:
    case Texture2D::PixelFormat::BGRA8888:
    case Texture2D::PixelFormat::RGBA8888:
    case Texture2D::PixelFormat::RGB888:
    case Texture2D::PixelFormat::RGB565:
    case Texture2D::PixelFormat::A8:
    case Texture2D::PixelFormat::I8:
    case Texture2D::PixelFormat::AI88:
    case Texture2D::PixelFormat::RGBA4444:
    case Texture2D::PixelFormat::RGB5A1:
      return true;
    default:
      return false;
  }
}

bool hasJpegExtension(const std::string& name) {
  std::string ext = FileUtils::getInstance()->getFileExtension(name);
  return ext == ".jpg" || ext == ".jpeg";
}

// Read-back memory for saves, reused (main thread only). A fresh buffer of a picture's size gets
// new pages that the kernel must map and clear as the read-back touches them, which costs the
// frame more than the read itself. One spare is kept, unless it is larger than kMaxSpareBytes.
class ReadBackBuffers {
 public:
  using Buffer = std::unique_ptr<unsigned char[]>;

  // Hands the spare over to the caller, which leaves the slot empty. The reported capacity is the
  // buffer's real size and may exceed the request; it has to come back through give, or a large
  // buffer would be remembered as a small one.
  static Buffer take(size_t bytes, size_t* capacity) {
    Spare& spare = theSpare();
    if (spare.buffer && spare.capacity >= bytes) {
      *capacity = spare.capacity;
      return std::move(spare.buffer);
    }
    *capacity = bytes;
    // Left uninitialised on purpose of cost: the read-back overwrites the bytes it needs.
    return Buffer(new unsigned char[bytes]);
  }

  static void give(Buffer buffer, size_t capacity) {
    Spare& spare = theSpare();
    // Of two buffers the larger is kept. One that is not kept is freed when the parameter goes out
    // of scope. A 2048 x 2048 picture takes exactly 16 MiB and still qualifies, because only
    // larger ones are turned away.
    if (!buffer || capacity > kMaxSpareBytes || (spare.buffer && spare.capacity >= capacity))
      return;
    spare.buffer = std::move(buffer);
    spare.capacity = capacity;
  }

 private:
  static constexpr size_t kMaxSpareBytes = 16u << 20;
  struct Spare {
    Buffer buffer;
    size_t capacity = 0;
  };
  // A function-local static, created at the first save.
  static Spare& theSpare() {
    static Spare spare;
    return spare;
  }
};

// What travels to the encoding worker: plain data only, so nothing of the engine or the script
// runtime is touched or destroyed off the main thread.
struct SaveJob {
  // Owned by the job until the completion on the main thread gives it back for reuse.
  ReadBackBuffers::Buffer pixels;  // RGBA, bottom row first, premultiplied
  size_t capacity = 0;
  int width = 0;
  int height = 0;
  std::string path;
  // This and isRGBA have no default, so readForSave must set both before the job is queued.
  Image::Format format;
  bool isRGBA;
  // Stays false when the worker throws before the assignment, so the completion treats that as a
  // failure too.
  bool written = false;
  std::string error;
};

}  // namespace

RenderTexture* RenderTexture::create(int width, int height) {
  return create(width, height, Texture2D::PixelFormat::RGBA8888, 0);
}

RenderTexture* RenderTexture::create(int width, int height, Texture2D::PixelFormat format) {
  return create(width, height, format, 0);
}

RenderTexture* RenderTexture::create(int width, int height, Texture2D::PixelFormat format,
                                     uint32_t depthStencilFormat) {
  auto* texture = new RenderTexture();
  return autoreleasedOrNull(
      texture, texture->initWithWidthAndHeight(width, height, format, depthStencilFormat));
}

RenderTexture::RenderTexture() = default;

RenderTexture::~RenderTexture() = default;

bool RenderTexture::initWithWidthAndHeight(int width, int height, Texture2D::PixelFormat format) {
  return initWithWidthAndHeight(width, height, format, 0);
}

bool RenderTexture::initWithWidthAndHeight(int width, int height, Texture2D::PixelFormat format,
                                           uint32_t depthStencilFormat) {
  // Checked before anything is created, so a refused format leaves an existing target and sprite
  // as they were.
  if (!isColourFormat(format)) {
    log("RenderTexture::initWithWidthAndHeight: pixel format %d cannot be drawn into",
        static_cast<int>(format));
    return false;
  }
  // The begin command already queued was set up with the current target, so the target must not be
  // exchanged until end.
  if (_openGroup != 0) {
    log("RenderTexture::initWithWidthAndHeight: refused between begin and end");
    return false;
  }
  // Only whether depthStencilFormat is zero matters to the target; the value itself is just
  // stored.
  RenderTarget* target = RenderTarget::create(width, height, depthStencilFormat != 0);
  if (target == nullptr) return false;  // RenderTarget logged why
  _target = RefPtr<RenderTarget>(target);
  _pixelFormat = format;
  _depthStencilFormat = depthStencilFormat;
  // On a second initialisation the sprite is kept, with whatever was set on it, and only its
  // texture and rectangle follow the new target.
  if (_sprite) {
    _sprite->setTexture(target->getTexture());
    _sprite->setTextureRect(Rect(0, 0, static_cast<float>(width), static_cast<float>(height)));
  } else {
    Sprite* sprite = Sprite::createWithTexture(target->getTexture());
    if (sprite == nullptr) {
      // The target is dropped again so that a failed first initialisation leaves the object
      // uninitialised, which the other methods test through _target.
      _target = RefPtr<RenderTarget>();
      return false;
    }
    // The target's rows start at the bottom; the sprite shows them upright.
    sprite->setFlippedY(true);
    sprite->setBlendFunc(BlendFunc::ALPHA_PREMULTIPLIED);
    _sprite = RefPtr<Sprite>(sprite);
  }
  // A new target starts transparent.
  clear(0, 0, 0, 0);
  return true;
}

// --- begin and end ------------------------------------------------------------------------------

Mat4 RenderTexture::targetProjection() const {
  // In these two cases the scene is to appear as it does on screen, so the director's current
  // projection is used instead of one made for the target.
  if (_keepMatrix || _virtualViewport) {
    return Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
  }
  // One unit is one pixel with the origin at the bottom left: a 256 x 128 target shows x from 0 to
  // 256 and y from 0 to 128.
  return Mat4::createOrthographicOffCenter(0, static_cast<float>(_target->getWidth()), 0,
                                           static_cast<float>(_target->getHeight()), -1024, 1024);
}

void RenderTexture::beginTarget(unsigned int clearFlags, const Color4F& color, float depth,
                                int stencil) {
  if (!_target) {
    log("RenderTexture::begin: the render texture is not initialised");
    return;
  }
  Renderer* renderer = Director::getInstance()->getRenderer();
  if (_openGroup != 0) {
    // The earlier begin counts as open only if no render has happened since and its group is still
    // the current queue. Otherwise the record is stale and a new begin may go ahead.
    if (renderer->getRenderSerial() == _openFrame &&
        renderer->getCurrentRenderQueueID() == _openGroup) {
      log("RenderTexture::begin: already begun; end it first");
      return;
    }
    _openGroup = 0;  // the renderer ended it (and logged) at its render
  }
  _groupCommand.init(_globalZOrder);
  // Added before pushGroup, so the command lands in the surrounding queue and marks where the
  // group runs. After the push, new commands go into the group itself.
  renderer->addCommand(&_groupCommand);
  renderer->pushGroup(_groupCommand.getRenderQueueID());
  _beginCommand.init(_globalZOrder, _target.get(), targetProjection());
  if (_virtualViewport) {
    // The divisions rely on setVirtualViewport, which refuses rectangles without area.
    const float xRatio = _fullViewport.size.width / _fullRect.size.width;
    const float yRatio = _fullViewport.size.height / _fullRect.size.height;
    // Shifts the full viewport so that rtBegin falls on the target's origin. With a full rectangle
    // of 960 x 640 at 0, a viewport of 1920 x 1280 and rtBegin at (100, 50), the ratio is 2 and
    // the viewport starts at (-200, -100) with its size unchanged.
    _beginCommand.setViewport(
        static_cast<int>(std::lround((_fullRect.origin.x - _rtBegin.x) * xRatio)),
        static_cast<int>(std::lround((_fullRect.origin.y - _rtBegin.y) * yRatio)),
        static_cast<int>(std::lround(_fullViewport.size.width)),
        static_cast<int>(std::lround(_fullViewport.size.height)));
  }
  // Without any of these bits the target keeps its earlier content and new drawing goes on top.
  if ((clearFlags & kClearBits) != 0) _beginCommand.setClear(clearFlags, color, depth, stencil);
  renderer->addCommand(&_beginCommand);
  // Recorded last, once the group is really open; end compares both values.
  _openGroup = _groupCommand.getRenderQueueID();
  _openFrame = renderer->getRenderSerial();
}

void RenderTexture::begin() { beginTarget(0, _clearColor, _clearDepth, _clearStencil); }

// Only the colour is cleared; depth and stencil keep what earlier drawing left. The longer forms
// add one buffer each.
void RenderTexture::beginWithClear(float r, float g, float b, float a) {
  beginTarget(GL_COLOR_BUFFER_BIT, Color4F(r, g, b, a), _clearDepth, _clearStencil);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a, float depth) {
  beginTarget(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, Color4F(r, g, b, a), depth, _clearStencil);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a, float depth, int stencil) {
  beginTarget(kClearBits, Color4F(r, g, b, a), depth, stencil);
}

void RenderTexture::end() {
  if (!_target) {
    log("RenderTexture::end: the render texture is not initialised");
    return;
  }
  Renderer* renderer = Director::getInstance()->getRenderer();
  // A different serial means a render took place after begin, so the group is no longer there to
  // be closed.
  if (_openGroup == 0 || renderer->getRenderSerial() != _openFrame) {
    _openGroup = 0;
    log("RenderTexture::end: called without begin; ignored");
    return;
  }
  if (renderer->getCurrentRenderQueueID() != _openGroup) {
    // Another render texture begun inside this one was left open: it is ended here.
    log("RenderTexture::end: a begin inside this one was left open; ended now");
    // Closes the inner groups one at a time until this one is current. Queue 0 is the stop, so the
    // loop cannot pop past the bottom.
    while (renderer->getCurrentRenderQueueID() != _openGroup &&
           renderer->getCurrentRenderQueueID() != 0) {
      renderer->popGroup();
    }
    // Queue 0 was reached without meeting this group, so there is nothing left to end and only the
    // record is cleared.
    if (renderer->getCurrentRenderQueueID() != _openGroup) {
      _openGroup = 0;
      return;
    }
  }
  _endCommand.init(_globalZOrder);
  // Added before popGroup so that it is the last command inside the group; after the pop it would
  // go into the surrounding queue.
  renderer->addCommand(&_endCommand);
  renderer->popGroup();
  // The id is copied because the record is cleared before the group runs, so the render texture
  // already counts as closed while its commands execute.
  const int group = _openGroup;
  _openGroup = 0;
  // Outside a render (a script's own begin and end), the target is drawn now; a visit's own
  // drawing and anything during a render stays queued in order.
  if (!_autoDrawing && !renderer->isRendering()) renderer->runGroupNow(group);
}

// A complete begin and end pair: outside a render the target is cleared when this returns, during
// one the clear is queued in order.
void RenderTexture::clear(float r, float g, float b, float a) {
  beginWithClear(r, g, b, a);
  end();
}

void RenderTexture::clearDepth(float depth) {
  // The colour and stencil values are passed only to fill the parameters; without their bits those
  // buffers stay untouched.
  beginTarget(GL_DEPTH_BUFFER_BIT, _clearColor, depth, _clearStencil);
  end();
}

void RenderTexture::clearStencil(int stencil) {
  beginTarget(GL_STENCIL_BUFFER_BIT, _clearColor, _clearDepth, stencil);
  end();
}

void RenderTexture::setVirtualViewport(const Vec2& rtBegin, const Rect& fullRect,
                                       const Rect& fullViewport) {
  const float values[] = {rtBegin.x,
                          rtBegin.y,
                          fullRect.origin.x,
                          fullRect.origin.y,
                          fullRect.size.width,
                          fullRect.size.height,
                          fullViewport.origin.x,
                          fullViewport.origin.y,
                          fullViewport.size.width,
                          fullViewport.size.height};
  // Everything is checked before anything is stored, so a refused call leaves the previous
  // viewport in force. Infinite values are refused like NaN.
  for (float v : values) {
    if (!std::isfinite(v)) {
      log("RenderTexture::setVirtualViewport: a value is not a number; ignored");
      return;
    }
  }
  if (fullRect.size.width <= 0 || fullRect.size.height <= 0 || fullViewport.size.width <= 0 ||
      fullViewport.size.height <= 0) {
    log("RenderTexture::setVirtualViewport: a rectangle without area; ignored");
    return;
  }
  // Takes effect at the next begin, for both the viewport and the choice of projection.
  _virtualViewport = true;
  _rtBegin = rtBegin;
  _fullRect = fullRect;
  _fullViewport = fullViewport;
}

// --- showing and reading ------------------------------------------------------------------------

void RenderTexture::setSprite(Sprite* sprite) { _sprite = RefPtr<Sprite>(sprite); }

// Reads the target immediately, unlike saveToFile. The returned image is autoreleased despite the
// name, so a caller that wants to keep it must retain it.
Image* RenderTexture::newImage(bool flipImage) {
  if (!_target) {
    log("RenderTexture::newImage: the render texture is not initialised");
    return nullptr;
  }
  // With `flipImage` row 0 is the top; without it the rows stay as GL keeps them.
  Renderer::PixelData pixels =
      Director::getInstance()->getRenderer()->readPixels(_target.get(), flipImage);
  if (pixels.rgba.empty()) {
    log("RenderTexture::newImage: the target's pixels cannot be read");
    return nullptr;
  }
  auto* image = new Image();
  if (!image->initWithRawData(pixels.rgba.data(), static_cast<ssize_t>(pixels.rgba.size()),
                              pixels.width, pixels.height, true)) {
    image->release();
    return nullptr;
  }
  image->autorelease();
  return image;
}

bool RenderTexture::saveToFile(const std::string& fileName, bool isRGBA, SaveCallback callback) {
  // Anything but a JPEG extension is written as PNG: "shot.jpg" becomes a JPEG, "shot" a PNG.
  const Image::Format format = hasJpegExtension(fileName) ? Image::Format::JPG : Image::Format::PNG;
  return saveToFile(fileName, format, isRGBA, std::move(callback));
}

// The checks here are the only failures reported through the return value. Later ones, in reading
// or writing, are logged and the callback is not called.
bool RenderTexture::saveToFile(const std::string& fileName, Image::Format format, bool isRGBA,
                               SaveCallback callback) {
  if (!_target) {
    log("RenderTexture::saveToFile: the render texture is not initialised");
    return false;
  }
  if (format != Image::Format::PNG && format != Image::Format::JPG) {
    log("RenderTexture::saveToFile: image format %d is not written (PNG 1 or JPEG 0)",
        static_cast<int>(format));
    return false;
  }
  // Empty and absolute names become an empty path, so they end in the same refusal as names that
  // writableFilePath rejects.
  const std::string fullPath = fileName.empty() || fileName.front() == '/'
                                   ? std::string()
                                   : FileUtils::getInstance()->writableFilePath(fileName);
  if (fullPath.empty()) {
    log("RenderTexture::saveToFile: \"%s\" is refused: the name must be relative to the writable "
        "path, without \".\" or \"..\" segments",
        fileName.c_str());
    return false;
  }
  // The pixels are read once the frame's drawing is done (everything it draws is in the target
  // then) and before it is presented: the worker encodes while the buffers are swapped.
  Director::getInstance()->getRenderer()->queueAfterFrame(
      [self = RefPtr<RenderTexture>(this), fullPath, format, isRGBA,
       callback = std::move(callback)] { self->readForSave(fullPath, format, isRGBA, callback); });
  // True means the save is queued, not that the file exists. The queued function holds a
  // reference, so this object lives until its pixels are read.
  return true;
}

void RenderTexture::readForSave(const std::string& fullPath, Image::Format format, bool isRGBA,
                                const SaveCallback& callback) {
  auto job = std::make_shared<SaveJob>();
  job->width = _target->getWidth();
  job->height = _target->getHeight();
  // Four bytes per pixel: 640 x 480 needs 1,228,800. The factors are converted to size_t before
  // multiplying, so a large size does not overflow int.
  job->pixels = ReadBackBuffers::take(
      static_cast<size_t>(job->width) * 4 * static_cast<size_t>(job->height), &job->capacity);
  // Only the read-back runs here; the worker puts the rows top first and makes the
  // premultiplied colour straight as the encoder takes them.
  if (!Director::getInstance()->getRenderer()->readTargetPixels(_target.get(), job->pixels.get())) {
    log("RenderTexture::saveToFile: the target's pixels cannot be read; \"%s\" not written",
        fullPath.c_str());
    // The buffer goes back for reuse on this path as well.
    ReadBackBuffers::give(std::move(job->pixels), job->capacity);
    return;
  }
  job->path = fullPath;
  job->format = format;
  job->isRGBA = isRGBA;
  // Captured by the completion only, not by the task, which gets nothing but the job. It keeps
  // this object alive for the callback.
  RefPtr<RenderTexture> self(this);
  // Both functions share the job but never use it at the same time: the task fills in written and
  // error, and the completion reads them afterwards.
  AsyncTaskPool::getInstance()->enqueue(
      AsyncTaskPool::TaskType::TASK_IO,
      [job] {
        Image::PixelRows rows;
        rows.data = job->pixels.get();
        rows.width = job->width;
        rows.height = job->height;
        // These two flags describe the rows as GL delivered them, so the writer can turn and
        // convert them without an extra pass on the main thread.
        rows.bottomUp = true;
        rows.premultiplied = true;
        job->written = Image::writePixels(job->path, job->format, rows, !job->isRGBA, &job->error);
      },
      // Run as soon as the main loop can (it is woken), not at the next frame.
      [job, self, callback] {
        // Comes before the result is looked at, so the buffer is returned after success and
        // failure alike.
        ReadBackBuffers::give(std::move(job->pixels), job->capacity);
        if (!job->written) {
          // No reason of its own: the writing threw, and the pool logged what it threw.
          if (job->error.empty())
            log("RenderTexture::saveToFile: \"%s\" not written", job->path.c_str());
          else
            log("%s", job->error.c_str());
          return;
        }
        // The callback receives the full path that was written, not the name given to saveToFile.
        if (callback) callback(self.get(), job->path);
      },
      AsyncTaskPool::Completion::PROMPT);
}

// --- node ---------------------------------------------------------------------------------------

void RenderTexture::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
  if (!_visible) return;
  renderer = rendererOrDirectors(renderer);
  const uint32_t flags = processParentFlags(parentFlags);
  _modelViewTransform = parentTransform * getNodeToParentTransform();
  // Children are drawn only in this mode, and only into the target. Otherwise the visit shows the
  // sprite with whatever the target already holds.
  if (_autoDraw && _target) {
    // Tells end to leave the group queued instead of running it at once, so it must stay set until
    // end has returned.
    _autoDrawing = true;
    beginTarget(_clearFlags & kClearBits, _clearColor, _clearDepth, _clearStencil);
    sortAllChildren();
    // A copy: a child's visit may change the list (each copy holds its node).
    const Vector<Node*> children(getChildren());
    for (Node* child : children) {
      // The children's own coordinates are the target's pixels.
      if (child->getParent() == this && child != _sprite.get()) {
        child->visit(renderer, Mat4::IDENTITY, flags);
      }
    }
    end();
    _autoDrawing = false;
  }
  // Queued after the group that fills the target. The sprite is left out of the loop above because
  // it shows the target's own texture, which must not be read while it is drawn into.
  if (_sprite) _sprite->visit(renderer, _modelViewTransform, flags);
}

std::string RenderTexture::getDescription() const {
  if (!_target) return "<RenderTexture | Tag = " + std::to_string(getTag()) + ", uninitialised>";
  return "<RenderTexture | Tag = " + std::to_string(getTag()) + ", " +
         std::to_string(_target->getWidth()) + " x " + std::to_string(_target->getHeight()) + ">";
}

}  // namespace gale
