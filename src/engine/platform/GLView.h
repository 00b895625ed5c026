#pragma once

#include <string>

#include "engine/base/Ref.h"
#include "engine/math/Geometry.h"

namespace gale {

class Renderer;
class Scene;

// Bits of the default framebuffer and multisampling asked of the window system.
struct GLContextAttrs {
  int redBits = 8;
  int greenBits = 8;
  int blueBits = 8;
  int alphaBits = 8;
  int depthBits = 24;
  int stencilBits = 8;
  int multisamplingCount = 0;
};

// How the design resolution maps onto the frame. The numbering crosses to script.
enum class ResolutionPolicy : int {
  EXACT_FIT = 0,     // stretch both axes to the frame
  NO_BORDER = 1,     // uniform scale filling the frame; the overflow is cropped
  SHOW_ALL = 2,      // uniform scale showing everything; letterboxed
  FIXED_HEIGHT = 3,  // design height kept, design width follows the frame's aspect
  FIXED_WIDTH = 4,   // design width kept, design height follows the frame's aspect
  UNKNOWN = 5,
};

// The drawing surface seen by the engine: frame size in frame pixels, the design resolution in
// points and the mapping between them (scale, viewport, visible area). A frame pixel becomes
// `frameZoomFactor` window pixels. Window-system work (context, events, buffers) belongs to the
// subclass; without a GL context the viewport and scissor are only recorded.
class GLView : public Ref {
 public:
  static void setGLContextAttrs(const GLContextAttrs& attrs);
  static GLContextAttrs getGLContextAttrs();

  ~GLView() override;

  virtual bool isOpenGLReady() { return false; }
  // The size of the default framebuffer in pixels (0 x 0 while a window has no area, as a
  // minimised window may): the frame size times the zoom unless the window system says otherwise.
  virtual Size getFrameBufferSize() const;
  // Draws `scene` as the director's frame does: its render with the director's current
  // projection, into `renderer` (null: the director's). A null scene is logged and ignored.
  virtual void renderScene(Scene* scene, Renderer* renderer);
  // Closes the view; the owner still holds (and later releases) the object.
  virtual void end() {}
  virtual void swapBuffers() {}
  virtual bool windowShouldClose() { return false; }
  virtual void pollEvents() {}
  // Waits up to `seconds` for window events and runs their handlers; a view without a window
  // system only sleeps. Either returns early when the main loop is woken (wakeMainLoop). Not
  // positive or not finite: polls without waiting.
  virtual void waitEvents(double seconds);
  // Whether an input method delegate wants typed text (IMEDispatcher says so as delegates
  // attach and detach). A desktop window always has its keyboard; the state is only recorded.
  virtual void setIMEKeyboardState(bool open) { _imeKeyboardOpen = open; }
  bool isIMEKeyboardOpen() const { return _imeKeyboardOpen; }
  virtual void setCursorVisible(bool visible) {}
  // The window system's clipboard as UTF-8 text (what the window system gives, unchecked). A
  // view without a window system keeps the text itself.
  virtual void setClipboardText(const std::string& text) { _clipboardText = text; }
  virtual std::string getClipboardText() { return _clipboardText; }

  const Size& getFrameSize() const { return _frameSize; }
  // Refuses sizes that are not finite and positive.
  virtual void setFrameSize(float width, float height);
  virtual void setFrameZoomFactor(float zoomFactor);
  virtual float getFrameZoomFactor() const { return _frameZoomFactor; }

  // Refuses sizes that are not finite and positive and unknown policies (keeping the old ones).
  virtual void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
  const Size& getDesignResolutionSize() const { return _designResolutionSize; }
  ResolutionPolicy getResolutionPolicy() const { return _resolutionPolicy; }

  // The part of the design area that shows in the frame, in points.
  Size getVisibleSize() const;
  Vec2 getVisibleOrigin() const;
  Rect getVisibleRect() const;
  // No cut-outs on a desktop window: the visible rectangle.
  Rect getSafeAreaRect() const { return getVisibleRect(); }

  float getScaleX() const { return _scaleX; }
  float getScaleY() const { return _scaleY; }
  // Refuses non-finite or non-positive factors (returns false).
  virtual bool setContentScaleFactor(float scaleFactor);
  float getContentScaleFactor() const { return _contentScaleFactor; }
  virtual bool isRetinaDisplay() const { return false; }
  virtual int getRetinaFactor() const { return 1; }

  // The frame area (frame pixels) that shows the design resolution.
  const Rect& getViewPortRect() const { return _viewPortRect; }
  // Viewport and scissor given in points of the design resolution.
  virtual void setViewPortInPoints(float x, float y, float w, float h);
  virtual void setScissorInPoints(float x, float y, float w, float h);
  virtual bool isScissorEnabled();
  virtual Rect getScissorRect();

  void setViewName(const std::string& name) { _viewName = name; }
  const std::string& getViewName() const { return _viewName; }
  void enableAntiAlias(bool enabled) { _antiAliasEnabled = enabled; }
  bool isAntiAliasEnabled() const { return _antiAliasEnabled; }

 protected:
  GLView();
  // Recomputes scale and viewport from the frame and the design resolution.
  void updateDesignResolutionSize();
  // Window pixels of a point of the design resolution (zoom included).
  Rect pointsToWindowPixels(float x, float y, float w, float h) const;

  Size _frameSize;
  Size _designResolutionSize;
  ResolutionPolicy _resolutionPolicy = ResolutionPolicy::UNKNOWN;
  Rect _viewPortRect;
  float _scaleX = 1.0f;
  float _scaleY = 1.0f;
  float _frameZoomFactor = 1.0f;
  float _contentScaleFactor = 1.0f;
  std::string _viewName;
  bool _antiAliasEnabled = false;
  bool _imeKeyboardOpen = false;
  std::string _clipboardText;
  Rect _scissorRectInPoints;  // what getScissorRect reports without a context
};

}  // namespace gale
