/*
 * Searches a widget tree, cuts strings by code point, clamps cap insets into an image and converts
 * a node's box to window pixels. The three searches share one recursive template and differ only
 * in the test they pass to it. Apart from one process-wide layout flag nothing is kept between
 * calls, so the other functions work from their arguments and, for the pixel conversion, the
 * current view.
 */
#include "engine/ui/UIHelper.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Director.h"
#include "engine/platform/FontFaces.h"
#include "engine/platform/GLView.h"
#include "engine/ui/UIWidget.h"

namespace gale {
namespace ui {

namespace {

bool gLayoutSystemActive = true;

// Pre-order search: a parent is tested before its children, and the first match in child order
// wins when several widgets share a tag or name. A child that is no Widget fails the cast and is
// skipped with its whole subtree, so a widget below a plain node is not found.
template <typename Match>
Widget* seek(Widget* root, const Match& match) {
  if (!root) return nullptr;
  if (match(root)) return root;
  for (Node* child : root->getChildren())
    if (auto* widget = dynamic_cast<Widget*>(child))
      if (Widget* found = seek(widget, match)) return found;
  return nullptr;
}

// Non-finite values, positive infinity included, become `low` rather than `high`; NaN has to be
// caught here because comparisons with it are false.
float clampInto(float value, float low, float high) {
  if (!std::isfinite(value)) return low;
  return std::min(std::max(value, low), high);
}

}  // namespace

Widget* Helper::seekWidgetByTag(Widget* root, int tag) {
  return seek(root, [tag](Widget* w) { return w->getTag() == tag; });
}

Widget* Helper::seekWidgetByName(Widget* root, const std::string& name) {
  return seek(root, [&name](Widget* w) { return w->getName() == name; });
}

Widget* Helper::seekActionWidgetByActionTag(Widget* root, int tag) {
  return seek(root, [tag](Widget* w) { return w->getActionTag() == tag; });
}

std::string Helper::getSubStringOfUTF8String(const std::string& text, unsigned int start,
                                             unsigned int length) {
  const std::u32string codes = decodeUtf8(text);
  // This check must come first, since substr throws when the start lies past the end. A length
  // that is too long is simply cut: start 3, length 10 on five characters gives the last two.
  if (start >= codes.size()) return std::string();
  return encodeUtf8(codes.substr(start, length));
}

void Helper::changeLayoutSystemActiveState(bool active) { gLayoutSystemActive = active; }

bool Helper::isLayoutSystemActive() { return gLayoutSystemActive; }

Rect Helper::restrictCapInsetRect(const Rect& capInsets, const Size& size) {
  const float w = std::max(0.0f, std::isfinite(size.width) ? size.width : 0.0f);
  const float h = std::max(0.0f, std::isfinite(size.height) ? size.height : 0.0f);
  const float x = clampInto(capInsets.origin.x, 0, w);
  const float y = clampInto(capInsets.origin.y, 0, h);
  // The room left depends on the clamped origin. For an image 30 wide, x 20 and width 25 give
  // width 10; x 40 becomes 30 and leaves width 0.
  return Rect(x, y, clampInto(capInsets.size.width, 0, w - x),
              clampInto(capInsets.size.height, 0, h - y));
}

Rect Helper::convertBoundingBoxToScreen(Node* node) {
  if (!node) return Rect::ZERO;
  const Size& size = node->getContentSize();
  const Vec2 a = node->convertToWorldSpace(Vec2::ZERO);
  const Vec2 b = node->convertToWorldSpace(Vec2(size.width, size.height));
  float scaleX = 1, scaleY = 1;
  Vec2 origin;
  if (GLView* view = Director::getInstance()->getOpenGLView()) {
    scaleX = view->getScaleX();
    scaleY = view->getScaleY();
    origin = view->getViewPortRect().origin;
  }
  // Under a negative scale the content's far corner can land left of or below the near one, so the
  // smaller coordinates give the origin and absolute differences the size.
  const float left = std::min(a.x, b.x), bottom = std::min(a.y, b.y);
  return Rect(origin.x + left * scaleX, origin.y + bottom * scaleY, std::fabs(b.x - a.x) * scaleX,
              std::fabs(b.y - a.y) * scaleY);
}

}  // namespace ui
}  // namespace gale
