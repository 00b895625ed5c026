#pragma once

// The window the drawing benchmarks draw into.
#include <GL/glew.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/base/Director.h"
#include "engine/platform/GLViewImpl.h"

namespace bench {

// Whether there is an X display to open a window on; without one, a line says that the
// benchmark `name` needs it.
inline bool haveDisplay(const char* name) {
  if (std::getenv("DISPLAY") != nullptr) return true;
  std::fprintf(stderr, "%s: needs an X display (DISPLAY)\n", name);
  return false;
}

// The benchmark window (405x720; RGBA8, depth 24, stencil 8) with the director on it. Null when
// no window opens.
inline gale::GLViewImpl* openWindow() {
  gale::GLView::setGLContextAttrs({8, 8, 8, 8, 24, 8, 0});
  gale::GLViewImpl* view =
      gale::GLViewImpl::createWithRect("Velquist", gale::Rect(0, 0, 405, 720), 1.0f, false);
  if (view != nullptr) gale::Director::getInstance()->setOpenGLView(view);
  return view;
}

// The same for timing frames: a fixed frame step, and every frame waiting for GL to finish
// before the swap, so GL's work is in the time.
inline gale::GLViewImpl* openBenchWindow() {
  gale::GLViewImpl* view = openWindow();
  if (view == nullptr) return nullptr;
  gale::Director* director = gale::Director::getInstance();
  director->setFixedDeltaTime(1.0f / 60.0f);
  director->setFrameDrawnCallback([](uint32_t) { glFinish(); });
  return view;
}

}  // namespace bench
