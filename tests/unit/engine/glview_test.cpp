/*
 * Checks a view's geometry arithmetic and its stored settings without opening a window. A table of
 * frame sizes and policies goes through a fresh view per row, which gets its frame size, then a
 * 405 x 720 design, and is read back through its getters. A second test feeds one view bad values
 * and expects its earlier state to survive them. The last test changes the context attributes,
 * which are static and so outlive any one view, and puts them back.
 */
#include <gtest/gtest.h>

#include <limits>

#include "engine/platform/GLView.h"

namespace {

using gale::ResolutionPolicy;

// The view's geometry without a window system.
struct HeadlessView : gale::GLView {};

struct PolicyCase {
  const char* name;
  float frameW, frameH;
  ResolutionPolicy policy;
  float scaleX, scaleY;
  float designW, designH;  // after the policy adjusted it
  // In frame pixels; the origin goes negative when the scaled design overflows the frame.
  gale::Rect viewport;
  // In design units: the part of the design that lands inside the frame.
  gale::Rect visible;
};

TEST(GLView, ResolutionPoliciesGiveScaleViewportAndVisibleArea) {
  const float wide = 800.0f / 405.0f;  // 1.975308...
  // The 800 x 720 rows start from side scales of 800 / 405 = 1.9753 and 720 / 720 = 1. Showing all
  // takes the smaller, leaving (800 - 405) / 2 = 197.5 on each side. No border takes the larger,
  // so 720 / 1.9753 = 364.5 design units stay visible, starting at (720 - 364.5) / 2 = 177.75.
  // Fixed width rounds that 364.5 up to 365, so its viewport is about a pixel taller than the
  // frame.
  const PolicyCase cases[] = {
      {"exact fit, double size",
       810,
       1440,
       ResolutionPolicy::EXACT_FIT,
       2,
       2,
       405,
       720,
       {0, 0, 810, 1440},
       {0, 0, 405, 720}},
      {"exact fit, wide frame",
       800,
       720,
       ResolutionPolicy::EXACT_FIT,
       wide,
       1,
       405,
       720,
       {0, 0, 800, 720},
       {0, 0, 405, 720}},
      {"show all letterboxes",
       800,
       720,
       ResolutionPolicy::SHOW_ALL,
       1,
       1,
       405,
       720,
       {197.5f, 0, 405, 720},
       {0, 0, 405, 720}},
      {"no border crops",
       800,
       720,
       ResolutionPolicy::NO_BORDER,
       wide,
       wide,
       405,
       720,
       {0, (720 - 720 * wide) / 2, 800, 720 * wide},
       {0, 177.75f, 405, 364.5f}},
      {"fixed height widens the design",
       800,
       720,
       ResolutionPolicy::FIXED_HEIGHT,
       1,
       1,
       800,
       720,
       {0, 0, 800, 720},
       {0, 0, 800, 720}},
      {"fixed width shortens the design",
       800,
       720,
       ResolutionPolicy::FIXED_WIDTH,
       wide,
       wide,
       405,
       365,
       {0, (720 - 365 * wide) / 2, 800, 365 * wide},
       {0, 0, 405, 365}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* view = new HeadlessView();
    view->setFrameSize(c.frameW, c.frameH);
    view->setDesignResolutionSize(405, 720, c.policy);
    EXPECT_EQ(view->getResolutionPolicy(), c.policy);
    EXPECT_NEAR(view->getScaleX(), c.scaleX, 1e-4);
    EXPECT_NEAR(view->getScaleY(), c.scaleY, 1e-4);
    EXPECT_NEAR(view->getDesignResolutionSize().width, c.designW, 1e-3);
    EXPECT_NEAR(view->getDesignResolutionSize().height, c.designH, 1e-3);
    const gale::Rect& vp = view->getViewPortRect();
    EXPECT_NEAR(vp.origin.x, c.viewport.origin.x, 1e-2);
    EXPECT_NEAR(vp.origin.y, c.viewport.origin.y, 1e-2);
    EXPECT_NEAR(vp.size.width, c.viewport.size.width, 1e-2);
    EXPECT_NEAR(vp.size.height, c.viewport.size.height, 1e-2);
    gale::Rect visible = view->getVisibleRect();
    EXPECT_NEAR(visible.origin.x, c.visible.origin.x, 1e-2);
    EXPECT_NEAR(visible.origin.y, c.visible.origin.y, 1e-2);
    EXPECT_NEAR(visible.size.width, c.visible.size.width, 1e-2);
    EXPECT_NEAR(visible.size.height, c.visible.size.height, 1e-2);
    EXPECT_EQ(view->getSafeAreaRect(), visible);
    // Drops the reference that new gave this row's view.
    view->release();
  }
}

TEST(GLView, RefusesSizesFactorsAndPoliciesThatWouldPoisonTheMath) {
  auto* view = new HeadlessView();
  view->setFrameSize(405, 720);
  view->setDesignResolutionSize(405, 720, ResolutionPolicy::SHOW_ALL);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // NaN compares false with everything, so a plain "not above zero" test and a "zero or below"
  // test treat it differently; infinity passes both as a positive number.
  for (float bad : {0.0f, -1.0f, nan, inf}) {
    view->setFrameSize(bad, 720);
    // The policy differs from the SHOW_ALL set above, so a call that kept the policy but refused
    // the size would show up below.
    view->setDesignResolutionSize(405, bad, ResolutionPolicy::EXACT_FIT);
    view->setFrameZoomFactor(bad);
    EXPECT_FALSE(view->setContentScaleFactor(bad));
  }
  // 100 x 100 is a usable size, so only the policy can be the reason for refusal here.
  view->setDesignResolutionSize(100, 100, static_cast<ResolutionPolicy>(17));
  view->setDesignResolutionSize(100, 100, ResolutionPolicy::UNKNOWN);
  EXPECT_EQ(view->getFrameSize(), gale::Size(405, 720));
  EXPECT_EQ(view->getDesignResolutionSize(), gale::Size(405, 720));
  EXPECT_EQ(view->getResolutionPolicy(), ResolutionPolicy::SHOW_ALL);
  EXPECT_FLOAT_EQ(view->getFrameZoomFactor(), 1.0f);
  EXPECT_TRUE(view->setContentScaleFactor(2.0f));
  EXPECT_FLOAT_EQ(view->getContentScaleFactor(), 2.0f);

  // Without a context the scissor is only recorded.
  EXPECT_FALSE(view->isOpenGLReady());
  view->setScissorInPoints(1, 2, 3, 4);
  EXPECT_EQ(view->getScissorRect(), gale::Rect(1, 2, 3, 4));
  EXPECT_FALSE(view->isScissorEnabled());
  view->release();
}

TEST(GLView, ContextAttributesAreStoredForTheNextWindow) {
  gale::GLContextAttrs defaults = gale::GLView::getGLContextAttrs();
  EXPECT_EQ(defaults.depthBits, 24);
  gale::GLContextAttrs changed = defaults;
  changed.stencilBits = 0;
  changed.multisamplingCount = 4;
  gale::GLView::setGLContextAttrs(changed);
  EXPECT_EQ(gale::GLView::getGLContextAttrs().stencilBits, 0);
  EXPECT_EQ(gale::GLView::getGLContextAttrs().multisamplingCount, 4);
  // The EXPECT checks above don't stop the test on failure, so this restore still runs and later
  // tests in the process see the defaults.
  gale::GLView::setGLContextAttrs(defaults);
}

}  // namespace
