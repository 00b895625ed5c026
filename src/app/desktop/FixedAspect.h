#pragma once

// Keeps the game window at one aspect ratio while the player resizes it: fixedWindowSize
// measures the ratio (outer height / outer width) and registers a size hook (id 1112) that
// corrects every new size before the engine adopts it.

#include <cstdint>

#include "platform/WindowMessages.h"

namespace desktop {

constexpr int kFixedSizeHookId = 1112;
constexpr int kFixedMinimumWidth = 250;
constexpr int kScreenHeightMargin = 40;

struct ClientSize {
  int width = 0;
  int height = 0;
  bool operator==(const ClientSize& other) const {
    return width == other.width && height == other.height;
  }
};

// The corrected client size for a new client size `size` whose outer window is outerWidth x
// outerHeight. The side the frame adds less to leads (the width on a tie's other side: the width
// leads when the frame adds less to it than to the height); the other follows the ratio, in
// float, truncated. The width is at least kFixedMinimumWidth; else the height is at most the
// screen's height less kScreenHeightMargin (no limit when screenHeight is 0). Results stay in
// 1..65535, the range of a size message. A ratio that is not positive and finite changes nothing.
ClientSize correctAspectSize(ClientSize size, int outerWidth, int outerHeight, float ratio,
                             int screenHeight);

// Measures the ratio from the game window's outer size now, lets the player resize the window
// (no maximize) and registers fixedSizeHook under kFixedSizeHookId. Nothing without a window.
void fixedWindowSize();

// The ratio fixedWindowSize measured last; 0 before.
float fixedAspectRatio();

// The hook: a size message's lParam becomes the corrected size (see correctAspectSize), with the
// window's outer size and the primary screen's height now. Other messages, and any message
// before a ratio is measured, pass unchanged.
void fixedSizeHook(WindowHandle window, uint32_t& message, uint64_t& wParam, int64_t& lParam);

}  // namespace desktop
