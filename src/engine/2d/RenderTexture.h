#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/2d/Node.h"
#include "engine/base/RefPtr.h"
#include "engine/platform/Image.h"
#include "engine/renderer/RenderCommand.h"
#include "engine/renderer/RenderTarget.h"
#include "engine/renderer/Texture2D.h"

namespace gale {

class Sprite;

// A node that owns an off-screen target (RenderTarget) and shows it through its sprite, drawn
// upright and centred on the node's position. Nodes visited between begin() and end() draw into
// the target: without keep-matrix a world point (x, y) lands on target pixel (x, y) from the
// bottom left; with keep-matrix the director's projection stays, so the target sees what the
// window would. A virtual viewport maps a larger area onto the target instead.
//
// begin() and end() outside a render (a script's own calls) draw what came between them into the
// target at end(), so newImage() right after sees it; during a render they queue group commands
// that run in order. An end() without begin() is logged and ignored; a begin() left open is
// ended, logged, by the renderer at its render and forgotten here.
//
// With auto draw on, each visit clears the target with the clear flags and draws the node's
// children into it (a child's own coordinates are target pixels, whatever the node's transform),
// then shows the sprite.
//
// saveToFile reads the pixels after the frame's drawing, encodes and writes them on a worker
// thread, then calls the callback on the main thread with the full path once the file is complete
// (a failed write is logged and calls nothing). Names are relative to the writable path: absolute
// names and ".." segments are refused.
//
// A render texture made with the default constructor and not initialised does nothing (its
// calls are logged and give null or false). Main thread.
class RenderTexture : public Node {
 public:
  // Called on the main thread with the render texture and the full path of the written file.
  using SaveCallback = std::function<void(RenderTexture*, const std::string&)>;

  // Autoreleased; null (logged) for sizes not above 0 or above the maximum texture size, or
  // without a GL context. `depthStencilFormat` 0 gives no depth-stencil buffer; any GL depth or
  // depth-stencil format gives a 24-bit depth, 8-bit stencil buffer.
  static RenderTexture* create(int width, int height);
  static RenderTexture* create(int width, int height, Texture2D::PixelFormat format);
  static RenderTexture* create(int width, int height, Texture2D::PixelFormat format,
                               uint32_t depthStencilFormat);

  RenderTexture();
  ~RenderTexture() override;

  // The target holds 8-bit RGBA whatever colour format is asked for; compressed formats are
  // refused. A second call replaces the target (and the sprite's texture).
  bool initWithWidthAndHeight(int width, int height, Texture2D::PixelFormat format);
  bool initWithWidthAndHeight(int width, int height, Texture2D::PixelFormat format,
                              uint32_t depthStencilFormat);
  bool isInitialized() const { return static_cast<bool>(_target); }
  // The off-screen target (null while uninitialised).
  RenderTarget* getRenderTarget() const { return _target.get(); }

  // --- drawing into the target ----------------------------------------------------------------
  virtual void begin();
  // Colour components 0 to 1, unscaled; the forms with depth and stencil clear those too.
  virtual void beginWithClear(float r, float g, float b, float a);
  virtual void beginWithClear(float r, float g, float b, float a, float depth);
  virtual void beginWithClear(float r, float g, float b, float a, float depth, int stencil);
  virtual void end();
  // A begin with a clear and an end.
  void clear(float r, float g, float b, float a);
  virtual void clearDepth(float depth);
  virtual void clearStencil(int stencil);

  // --- what auto draw clears with -------------------------------------------------------------
  const Color4F& getClearColor() const { return _clearColor; }
  void setClearColor(const Color4F& color) { _clearColor = color; }
  float getClearDepth() const { return _clearDepth; }
  void setClearDepth(float depth) { _clearDepth = depth; }
  int getClearStencil() const { return _clearStencil; }
  void setClearStencil(int stencil) { _clearStencil = stencil; }
  // GL clear bits (colour, depth, stencil); others are ignored.
  unsigned int getClearFlags() const { return _clearFlags; }
  void setClearFlags(unsigned int flags) { _clearFlags = flags; }
  bool isAutoDraw() const { return _autoDraw; }
  void setAutoDraw(bool autoDraw) { _autoDraw = autoDraw; }
  void setKeepMatrix(bool keepMatrix) { _keepMatrix = keepMatrix; }
  bool isKeepMatrix() const { return _keepMatrix; }
  // The target shows the part of `fullRect` (design points, mapped onto `fullViewport` pixels of
  // the window) that starts at `rtBegin`: drawing keeps the director's projection and the
  // viewport moves by (fullRect.origin - rtBegin) in viewport pixels. Refused (logged) when the
  // rectangles have no area or a value is not finite.
  void setVirtualViewport(const Vec2& rtBegin, const Rect& fullRect, const Rect& fullViewport);

  // --- showing and reading it -----------------------------------------------------------------
  Sprite* getSprite() const { return _sprite.get(); }
  // Null shows nothing.
  void setSprite(Sprite* sprite);
  // The target's pixels (premultiplied RGBA) as a new autoreleased image; with `flipImage` row 0
  // is the top of the picture, without it the bottom. Null (logged) when uninitialised.
  Image* newImage(bool flipImage = true);
  // Format form: PNG or JPEG whatever the name says. `isRGBA` false (and JPEG always) drops the
  // alpha channel. True when the save was queued.
  bool saveToFile(const std::string& fileName, Image::Format format, bool isRGBA = true,
                  SaveCallback callback = nullptr);
  // Flag form: ".jpg" or ".jpeg" (any case) write JPEG, any other name PNG.
  bool saveToFile(const std::string& fileName, bool isRGBA = true, SaveCallback callback = nullptr);

  // --- node -----------------------------------------------------------------------------------
  using Node::visit;
  void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
  std::string getDescription() const override;

 private:
  void beginTarget(unsigned int clearFlags, const Color4F& color, float depth, int stencil);
  // The projection drawing into the target uses.
  Mat4 targetProjection() const;
  // A save's pixels are read here, at the end of the drawing of the frame after the call.
  void readForSave(const std::string& fullPath, Image::Format format, bool isRGBA,
                   const SaveCallback& callback);

  RefPtr<RenderTarget> _target;
  RefPtr<Sprite> _sprite;
  Texture2D::PixelFormat _pixelFormat = Texture2D::PixelFormat::RGBA8888;
  uint32_t _depthStencilFormat = 0;

  Color4F _clearColor{0, 0, 0, 0};
  float _clearDepth = 1.0f;
  int _clearStencil = 0;
  unsigned int _clearFlags = 0;
  bool _autoDraw = false;
  bool _keepMatrix = false;
  bool _virtualViewport = false;
  Vec2 _rtBegin;
  Rect _fullRect;
  Rect _fullViewport;

  // The open begin: its group's queue id and the frame it was queued in (0: none open).
  int _openGroup = 0;
  uint64_t _openFrame = 0;
  bool _autoDrawing = false;  // inside this node's own visit
  GroupCommand _groupCommand;
  BeginTargetCommand _beginCommand;
  EndTargetCommand _endCommand;
};

}  // namespace gale
