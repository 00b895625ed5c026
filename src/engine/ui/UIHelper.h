#pragma once

#include <string>

#include "engine/math/Geometry.h"

namespace gale {

class Node;

namespace ui {

class Widget;

// Static helpers of the user interface. Null roots and nodes are allowed: they give null or a
// zero rectangle.
class Helper {
 public:
  // Depth-first from and including `root`, through widget children only; null when none.
  static Widget* seekWidgetByTag(Widget* root, int tag);
  static Widget* seekWidgetByName(Widget* root, const std::string& name);
  static Widget* seekActionWidgetByActionTag(Widget* root, int tag);

  // `length` code points of `text` from code point `start` (both clamped to the text).
  static std::string getSubStringOfUTF8String(const std::string& text, unsigned int start,
                                              unsigned int length);

  // Whether widgets lay their children out when their size changes (kept for layouts).
  static void changeLayoutSystemActiveState(bool active);
  static bool isLayoutSystemActive();

  // Cap insets kept inside an image of `size`: the origin clamped into the size, the width and
  // height to what is left of it (negative and non-finite values count as 0).
  static Rect restrictCapInsetRect(const Rect& capInsets, const Size& size);

  // The node's bounding box in the window's pixels (origin at the viewport's bottom left).
  static Rect convertBoundingBoxToScreen(Node* node);
};

}  // namespace ui
}  // namespace gale
