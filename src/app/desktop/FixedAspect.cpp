/*
 * Keeps the game window at a fixed shape by rewriting the size messages it receives.
 * fixedWindowSize records the ratio of the window as it stands and installs fixedSizeHook, which
 * passes each new size through correctAspectSize. The ratio is height over width, and 0 means none
 * has been recorded.
 */
#include "app/desktop/FixedAspect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/WindowFrame.h"

namespace desktop {

namespace {

float s_ratio = 0.0f;

// Truncated toward zero and kept in the range a size message carries.
int toMessageSize(float value) {
  // Written as a negation so that NaN also ends up as 1.
  if (!(value >= 1.0f)) return 1;
  if (value >= 65535.0f) return 65535;
  return static_cast<int>(value);
}

}  // namespace

ClientSize correctAspectSize(ClientSize size, int outerWidth, int outerHeight, float ratio,
                             int screenHeight) {
  if (!(ratio > 0.0f) || !std::isfinite(ratio)) return size;
  const long frameWidth = std::labs(static_cast<long>(outerWidth) - size.width);
  const long frameHeight = std::labs(static_cast<long>(outerHeight) - size.height);
  ClientSize corrected = size;
  // The thinner frame side decides which dimension is kept. A client of 1000 by 600 in an outer
  // window of 1016 by 639 has frames 16 and 39, so the width stays and a ratio of 0.75 makes the
  // height 750.
  if (frameWidth < frameHeight) {
    corrected.height = toMessageSize(static_cast<float>(size.width) * ratio);
  } else {
    corrected.width = toMessageSize(static_cast<float>(size.height) / ratio);
  }
  if (corrected.width < kFixedMinimumWidth) {
    corrected.width = kFixedMinimumWidth;
    // The minimum width wins over the screen limit: this branch skips the height cap below.
    corrected.height = toMessageSize(ratio * static_cast<float>(kFixedMinimumWidth));
  } else if (screenHeight > 0) {
    const int maximum = std::max(1, screenHeight - kScreenHeightMargin);
    if (corrected.height > maximum) {
      corrected.height = maximum;
      // The width is worked out again from the capped height, which keeps the ratio.
      corrected.width = toMessageSize(static_cast<float>(maximum) / ratio);
    }
  }
  corrected.width = std::clamp(corrected.width, 1, 65535);
  corrected.height = std::clamp(corrected.height, 1, 65535);
  return corrected;
}

void fixedWindowSize() {
  WindowHandle window = getGLWindowHandle();
  int outerWidth = 0, outerHeight = 0;
  if (!window || !outerWindowSize(window, &outerWidth, &outerHeight) || outerWidth <= 0 ||
      outerHeight <= 0)
    return;
  // An outer size of 1280 by 720 gives 0.5625.
  s_ratio = static_cast<float>(outerHeight) / static_cast<float>(outerWidth);
  allowResizeWithoutMaximize(window);
  addWindowHook(kFixedSizeHookId, fixedSizeHook);
}

float fixedAspectRatio() { return s_ratio; }

void fixedSizeHook(WindowHandle window, uint32_t& message, uint64_t& /*wParam*/, int64_t& lParam) {
  if (message != kWmSize || !(s_ratio > 0.0f)) return;
  const ClientSize size{sizeWidth(lParam), sizeHeight(lParam)};
  // Starting from the client size means both frames count as 0 if the call leaves these untouched;
  // the width then follows the height.
  int outerWidth = size.width, outerHeight = size.height;
  outerWindowSize(window, &outerWidth, &outerHeight);
  const ClientSize corrected =
      correctAspectSize(size, outerWidth, outerHeight, s_ratio, primaryScreenHeight());
  // lParam is a reference, so the corrected size replaces the one in the message.
  lParam = packSize(corrected.width, corrected.height);
}

}  // namespace desktop
