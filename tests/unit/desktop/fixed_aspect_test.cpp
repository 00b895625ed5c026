// The fixed-aspect correction of a new window size, as a pure function.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "app/desktop/FixedAspect.h"

namespace {

using desktop::ClientSize;
using desktop::correctAspectSize;

// Checks correctAspectSize against a table of cases, then feeds its results back in to see them
// come to rest. The ratio is height over width, and the outer size is the client size plus the
// window frame. In the table the frame decides which side leads: the width if the frame adds less
// to it than to the height, otherwise the height. The other side is computed from the leading one
// and truncated, and then the limits apply.
struct Case {
  const char* what;
  ClientSize size;
  int outerWidth, outerHeight;
  float ratio;
  int screenHeight;
  ClientSize expected;
};

TEST(FixedAspect, CorrectsTheSideThatFollowsAndKeepsTheLimits) {
  const float portrait = 720.0f / 405.0f;
  // The limits, traced: 600 wide at ratio 2 wants 1200, over 1080 - 40 = 1040, so the height
  // becomes 1040 and the width 1040 / 2 = 520. A width of 200 is raised to 250, and its height of
  // 2500 then stands despite the same maximum. A width of 260 needs no raising, so its 2600 is cut
  // to 1040 and the width falls to 104. With the height leading, 1000 / 0.001 is a million, held
  // at 65535.
  const Case cases[] = {
      {"frame adds less to the width: the width leads",
       {1000, 500},
       1016,
       539,
       0.75f,
       1080,
       {1000, 750}},
      {"too narrow: 250 wide, the height from the ratio, truncated",
       {200, 150},
       216,
       189,
       0.75f,
       1080,
       {250, 187}},
      {"too tall: the screen's height less 40", {600, 500}, 616, 539, 2.0f, 1080, {520, 1040}},
      {"no frame: the height leads, the width truncated",
       {600, 600},
       600,
       600,
       portrait,
       1024,
       {337, 600}},
      {"frame as wide as tall: the height leads", {500, 900}, 508, 908, 0.5f, 1080, {1800, 900}},
      {"no screen known: no maximum height", {600, 500}, 616, 539, 2.0f, 0, {600, 1200}},
      {"the minimum width is not undone by the maximum height",
       {200, 10},
       216,
       49,
       10.0f,
       1080,
       {250, 2500}},
      {"the maximum height may leave the width under the minimum",
       {260, 10},
       276,
       49,
       10.0f,
       1080,
       {104, 1040}},
      {"a size message holds no more than 65535", {10, 1000}, 10, 1000, 0.001f, 0, {65535, 1000}},
      {"no ratio yet: unchanged", {640, 480}, 650, 500, 0.0f, 1080, {640, 480}},
      {"a ratio that is not a number: unchanged",
       {640, 480},
       650,
       500,
       std::numeric_limits<float>::quiet_NaN(),
       1080,
       {640, 480}},
      {"an infinite ratio: unchanged",
       {640, 480},
       650,
       500,
       std::numeric_limits<float>::infinity(),
       1080,
       {640, 480}},
  };
  for (const Case& c : cases) {
    const ClientSize got =
        correctAspectSize(c.size, c.outerWidth, c.outerHeight, c.ratio, c.screenHeight);
    EXPECT_EQ(got.width, c.expected.width) << c.what;
    EXPECT_EQ(got.height, c.expected.height) << c.what;
  }
}

TEST(FixedAspect, TheWindowSettlesAtTheCorrectedSize) {
  // The window is resized to the corrected size and reports that size again, corrected again:
  // truncation may move it by a pixel once, but it must come to rest, not wander.
  const float ratios[] = {720.0f / 405.0f, 0.75f, 2.0f, 1.0f / 3.0f};
  for (float ratio : ratios) {
    for (int width = 100; width <= 1600; width += 37) {
      for (int frame : {0, 30}) {
        auto correct = [&](ClientSize size) {
          // The outer size is rebuilt from each new client size, as the frame stays the same when
          // a window is resized. A frame of 0 makes the height lead; 30 adds 10 to the width and
          // 30 to the height, so the width leads.
          return correctAspectSize(size, size.width + frame / 3, size.height + frame, ratio, 1024);
        };
        const ClientSize first = correct({width, 700});
        const ClientSize second = correct(first);
        // For example, width 988 at ratio 720/405 with the frame of 30 exceeds the maximum height
        // 1024 - 40 = 984 and gives 553 x 984. Corrected again, 553 leads and gives 983, one pixel
        // less, and that size then stays.
        EXPECT_LE(std::abs(second.width - first.width) + std::abs(second.height - first.height), 1);
        EXPECT_EQ(correct(second), second)
            << "ratio " << ratio << " width " << width << " frame " << frame;
      }
    }
  }
}

}  // namespace
