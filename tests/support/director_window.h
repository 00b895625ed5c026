#pragma once

// A fixture for engine tests that draw: a 200 x 200 window, the director drawing into it at a
// fixed step of 1/60 s, and a running scene. Skipped without an X display (scripts/test.sh
// starts Xvfb).
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/2d/Scene.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/platform/GLViewImpl.h"

namespace test_support {

class DirectorWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/test.sh)";
    view = gale::GLViewImpl::createWithRect("Velquist", gale::Rect(0, 0, 200, 200), 1.0f, false);
    ASSERT_NE(view, nullptr);
    director = gale::Director::getInstance();
    director->setOpenGLView(view);
    director->setFixedDeltaTime(1.0f / 60.0f);
    scene = gale::Scene::create();
    director->runWithScene(scene);
  }
  void TearDown() override {
    gale::Director::destroyInstance();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }
  void frame() { director->mainLoop(); }

  gale::GLViewImpl* view = nullptr;
  gale::Director* director = nullptr;
  gale::Scene* scene = nullptr;
};

}  // namespace test_support
