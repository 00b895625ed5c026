/*
 * Implements the base UI widget: it turns raw touches into listener callbacks, keeps size and
 * position in step with the parent, and moves a single shared focus between widgets. init
 * registers the focus listener and setTouchEnabled the touch listener, and both forward dispatcher
 * events into the on... methods. A touch runs from onTouchBegan through moves to an end or a
 * cancel, changing the highlight, going up the parent chain and then reaching the widget's own
 * callbacks. Layout keeps absolute values and parent fractions side by side, and onEnter reapplies
 * them once the widget has a parent to measure against.
 */
#include "engine/ui/UIWidget.h"

#include "engine/base/EventDispatcher.h"
#include "engine/base/EventFocus.h"
#include "engine/base/EventListenerFocus.h"
#include "engine/base/EventListenerTouch.h"
#include "engine/base/RefPtr.h"
#include "engine/base/Touch.h"

namespace gale {
namespace ui {

// Not retained, so the destructor has to clear it when the focused widget dies.
Widget* Widget::_focusedWidget = nullptr;

Widget* Widget::create() {
  auto* widget = new (std::nothrow) Widget();
  if (widget && widget->init()) {
    widget->autorelease();
    return widget;
  }
  delete widget;
  return nullptr;
}

Widget::Widget() { setAnchorPoint(Vec2(0.5f, 0.5f)); }

// Both listeners hold lambdas that capture a raw this, so they must leave the dispatcher before
// the object goes. The releases balance the retains made when the listeners were created.
Widget::~Widget() {
  if (_focusedWidget == this) _focusedWidget = nullptr;
  setTouchEnabled(false);
  if (_focusListener) {
    if (EventDispatcher* dispatcher = getEventDispatcher())
      dispatcher->removeEventListener(_focusListener);
    _focusListener->release();
  }
}

bool Widget::init() {
  if (!ProtectedNode::init()) return false;
  // The check keeps a repeated init from registering a second focus listener.
  if (!_focusListener) {
    _focusListener = EventListenerFocus::create();
    _focusListener->retain();
    _focusListener->onFocusChanged = [this](Widget* lost, Widget* got) {
      onFocusChange(lost, got);
    };
    if (EventDispatcher* dispatcher = getEventDispatcher())
      dispatcher->addEventListenerWithSceneGraphPriority(_focusListener, this);
  }
  setBright(true);
  ignoreContentAdaptWithSize(true);
  return true;
}

std::string Widget::getDescription() const {
  return "<Widget | tag = " + std::to_string(getTag()) + ">";
}

// ---- look -------------------------------------------------------------------------------------

void Widget::setEnabled(bool enabled) { _enabled = enabled; }

void Widget::setBright(bool bright) {
  _bright = bright;
  if (_bright) {
    // Resetting to NONE defeats the equality check in setBrightStyle, so the normal hook runs even
    // if the style was already NORMAL before the widget was dimmed.
    _brightStyle = BrightStyle::NONE;
    setBrightStyle(BrightStyle::NORMAL);
  } else {
    onPressStateChangedToDisabled();
  }
}

void Widget::setBrightStyle(BrightStyle style) {
  if (_brightStyle == style) return;
  _brightStyle = style;
  switch (style) {
    case BrightStyle::NORMAL:
      onPressStateChangedToNormal();
      break;
    case BrightStyle::HIGHLIGHT:
      onPressStateChangedToPressed();
      break;
    default:
      break;
  }
}

void Widget::setHighlighted(bool highlighted) {
  // Moves arrive repeatedly during a drag; this return keeps the look hooks from running again
  // until the touch crosses the edge of the box.
  if (highlighted == _highlight) return;
  _highlight = highlighted;
  if (_bright) {
    setBrightStyle(_highlight ? BrightStyle::HIGHLIGHT : BrightStyle::NORMAL);
  } else {
    // A widget that is not bright keeps its disabled look, though the highlight flag still
    // changes.
    onPressStateChangedToDisabled();
  }
}

void Widget::setFlippedX(bool flippedX) { _flippedX = flippedX; }
void Widget::setFlippedY(bool flippedY) { _flippedY = flippedY; }

// ---- layout -----------------------------------------------------------------------------------

float Widget::getLeftBoundary() const {
  // The anchor is a fraction of the scaled size. With x 100, anchor 0.5, width 40 and scale 2, the
  // left edge is 100 - 0.5 * 40 * 2 = 60 and the right edge is 60 + 80 = 140.
  return getPosition().x - getAnchorPoint().x * _contentSize.width * getScaleX();
}
float Widget::getBottomBoundary() const {
  return getPosition().y - getAnchorPoint().y * _contentSize.height * getScaleY();
}
float Widget::getRightBoundary() const {
  return getLeftBoundary() + _contentSize.width * getScaleX();
}
float Widget::getTopBoundary() const {
  return getBottomBoundary() + _contentSize.height * getScaleY();
}

// Null when there is no parent, and also when the direct parent is a plain node.
Widget* Widget::getWidgetParent() const { return dynamic_cast<Widget*>(_parent); }

Size Widget::parentSize() const { return _parent ? _parent->getContentSize() : Size::ZERO; }

// The requested size is remembered in _customSize even when the renderer's size wins, so turning
// adaptation off later can restore it. The fractions come from the requested size too: a width of
// 50 in a parent 200 wide stores 0.25. A parent without width or height stores 0 instead of
// dividing by zero.
void Widget::setContentSize(const Size& size) {
  _customSize = size;
  ProtectedNode::setContentSize(size);
  // A widget that adapts to its look takes its renderer's size (for a plain widget, the same).
  if (!_unifySize && _ignoreSize) ProtectedNode::setContentSize(getVirtualRendererSize());
  const Size parent = parentSize();
  _sizePercent.x = parent.width > 0 ? _customSize.width / parent.width : 0;
  _sizePercent.y = parent.height > 0 ? _customSize.height / parent.height : 0;
  onSizeChanged();
}

void Widget::setSizePercent(const Vec2& percent) {
  _sizePercent = percent;
  if (_sizeType != SizeType::PERCENT) return;
  const Size parent = parentSize();
  setContentSize(Size(parent.width * percent.x, parent.height * percent.y));
  // setContentSize has just derived the fractions again from the parent, which gives 0 when the
  // parent has no size, so the requested ones are put back.
  _sizePercent = percent;
}

// Records the mode without resizing; a percent size takes effect at the next setSizePercent or
// updateSizeAndPosition.
void Widget::setSizeType(SizeType type) { _sizeType = type; }

void Widget::setPosition(const Vec2& position) {
  // In percent mode the stored fractions stay as they are, so the next updateSizeAndPosition moves
  // the widget back to them.
  if (_positionType == PositionType::ABSOLUTE) {
    const Size parent = parentSize();
    _positionPercent.x = parent.width > 0 ? position.x / parent.width : 0;
    _positionPercent.y = parent.height > 0 ? position.y / parent.height : 0;
  }
  ProtectedNode::setPosition(position);
}

void Widget::setPositionPercent(const Vec2& percent) {
  _positionPercent = percent;
  if (_positionType != PositionType::PERCENT) return;
  const Size parent = parentSize();
  // Goes to the base setter because the fractions are already stored and need no recomputing.
  ProtectedNode::setPosition(Vec2(parent.width * percent.x, parent.height * percent.y));
}

const Vec2& Widget::getPositionPercent() { return _positionPercent; }

void Widget::setPositionType(PositionType type) {
  _positionType = type;
  if (type == PositionType::PERCENT) setPositionPercent(_positionPercent);
}

void Widget::updateSizeAndPosition() { updateSizeAndPosition(parentSize()); }

void Widget::updateSizeAndPosition(const Size& parent) {
  if (_sizeType == SizeType::PERCENT) {
    // A local copy is needed because setContentSize overwrites _sizePercent, measuring against the
    // current parent and not the size passed in. With 0.5 stored and a parent still 0 wide, the
    // field would drop to 0 and the widget would stay collapsed after the parent grew.
    const Vec2 percent = _sizePercent;
    setContentSize(Size(parent.width * percent.x, parent.height * percent.y));
    _sizePercent = percent;
  } else {
    // An adapting widget keeps its renderer's size here; the fractions below still follow the
    // requested size.
    if (!_ignoreSize) ProtectedNode::setContentSize(_customSize);
    _sizePercent.x = parent.width > 0 ? _customSize.width / parent.width : 0;
    _sizePercent.y = parent.height > 0 ? _customSize.height / parent.height : 0;
  }
  if (_positionType == PositionType::PERCENT) {
    ProtectedNode::setPosition(
        Vec2(parent.width * _positionPercent.x, parent.height * _positionPercent.y));
  } else {
    const Vec2& p = getPosition();
    _positionPercent.x = parent.width > 0 ? p.x / parent.width : 0;
    _positionPercent.y = parent.height > 0 ? p.y / parent.height : 0;
  }
}

void Widget::ignoreContentAdaptWithSize(bool ignore) {
  // With unified size on, the requested size is applied and the ignore flag keeps its earlier
  // value.
  if (_unifySize) {
    ProtectedNode::setContentSize(_customSize);
    return;
  }
  _ignoreSize = ignore;
  ProtectedNode::setContentSize(ignore ? getVirtualRendererSize() : _customSize);
  onSizeChanged();
}

void Widget::onEnter() {
  ProtectedNode::onEnter();
  // Fractions set before the widget had a parent could not be resolved then, so they are applied
  // on entering.
  updateSizeAndPosition();
}

Vec2 Widget::getWorldPosition() const {
  // Gives the anchor point in world space, not the box's corner.
  return convertToWorldSpace(
      Vec2(getAnchorPoint().x * _contentSize.width, getAnchorPoint().y * _contentSize.height));
}

// ---- touches ----------------------------------------------------------------------------------

void Widget::setTouchEnabled(bool enabled) {
  // Ensures one touch listener at most; enabling twice would otherwise lose the first one while it
  // was still registered and retained.
  if (enabled == _touchEnabled) return;
  _touchEnabled = enabled;
  EventDispatcher* dispatcher = getEventDispatcher();
  if (enabled) {
    _touchListener = EventListenerTouchOneByOne::create();
    _touchListener->retain();
    // setSwallowTouches may have run before the listener existed, so the stored choice is applied
    // now.
    _touchListener->setSwallowTouches(_swallowTouches);
    _touchListener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
    _touchListener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
    _touchListener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
    _touchListener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
    if (dispatcher) dispatcher->addEventListenerWithSceneGraphPriority(_touchListener, this);
  } else if (_touchListener) {
    if (dispatcher) dispatcher->removeEventListener(_touchListener);
    _touchListener->release();
    _touchListener = nullptr;
  }
}

void Widget::setSwallowTouches(bool swallow) {
  _swallowTouches = swallow;
  if (_touchListener) _touchListener->setSwallowTouches(swallow);
}

bool Widget::isSwallowTouches() const { return _swallowTouches; }

bool Widget::hitTest(const Vec2& worldPoint) const {
  // Testing in local space takes position, scale and rotation into account, and the box starts at
  // the origin whatever the anchor is.
  const Vec2 local = convertToNodeSpace(worldPoint);
  return Rect(0, 0, _contentSize.width, _contentSize.height).containsPoint(local);
}

bool Widget::isAncestorsVisible() const {
  // The walk starts at the widget itself, so its own visibility counts as well.
  for (const Node* node = this; node; node = node->getParent())
    if (!node->isVisible()) return false;
  return true;
}

bool Widget::isAncestorsEnabled() const {
  // Plain nodes have no enabled state and are stepped over, so a disabled widget above them still
  // blocks the touch.
  for (const Node* node = this; node; node = node->getParent())
    if (auto* widget = dynamic_cast<const Widget*>(node); widget && !widget->isEnabled())
      return false;
  return true;
}

// Returning false leaves the touch unclaimed. The position is stored before the hit test, so
// getTouchBeganPosition may report a touch that missed.
bool Widget::onTouchBegan(Touch* touch, Event*) {
  _hitted = false;
  if (!isAncestorsVisible() || !isAncestorsEnabled()) return false;
  _touchBeganPosition = touch->getLocation();
  if (!hitTest(_touchBeganPosition)) return false;
  _hitted = true;
  // Callbacks may drop the last outside reference to the widget; this one keeps it alive until the
  // method returns. The other touch handlers do the same.
  RefPtr<Widget> keep(this);
  setHighlighted(true);
  if (_propagateTouchEvents) propagateTouchEvent(TouchEventType::BEGAN, this, touch);
  pushDownEvent();
  return true;
}

void Widget::onTouchMoved(Touch* touch, Event*) {
  RefPtr<Widget> keep(this);
  _touchMovePosition = touch->getLocation();
  setHighlighted(hitTest(_touchMovePosition));
  if (_propagateTouchEvents) propagateTouchEvent(TouchEventType::MOVED, this, touch);
  moveEvent();
}

void Widget::onTouchEnded(Touch* touch, Event*) {
  RefPtr<Widget> keep(this);
  _touchEndPosition = touch->getLocation();
  // Ancestors are offered ENDED wherever the finger lifts. The widget's own listener hears ENDED
  // inside the box but CANCELED outside it, where no click follows.
  if (_propagateTouchEvents) propagateTouchEvent(TouchEventType::ENDED, this, touch);
  setHighlighted(false);
  if (hitTest(_touchEndPosition)) {
    releaseUpEvent();
  } else {
    cancelUpEvent();
  }
}

void Widget::onTouchCancelled(Touch* touch, Event*) {
  RefPtr<Widget> keep(this);
  setHighlighted(false);
  if (_propagateTouchEvents) propagateTouchEvent(TouchEventType::CANCELED, this, touch);
  cancelUpEvent();
}

void Widget::pushDownEvent() {
  if (auto callback = _touchEventCallback) callback(this, TouchEventType::BEGAN);
}

void Widget::moveEvent() {
  if (auto callback = _touchEventCallback) callback(this, TouchEventType::MOVED);
}

void Widget::releaseUpEvent() {
  // Copies: a listener may replace itself while it runs.
  if (auto callback = _touchEventCallback) callback(this, TouchEventType::ENDED);
  // Read after the touch callback has run, so a click listener installed by that callback is the
  // one called. The caller's reference keeps the widget alive between the two calls.
  if (auto callback = _clickEventCallback) callback(this);
}

void Widget::cancelUpEvent() {
  if (auto callback = _touchEventCallback) callback(this, TouchEventType::CANCELED);
}

void Widget::propagateTouchEvent(TouchEventType event, Widget* sender, Touch* touch) {
  // Tries the direct parent alone, so a plain node between two widgets ends the chain.
  if (Widget* parent = getWidgetParent()) parent->interceptTouchEvent(event, sender, touch);
}

void Widget::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) {
  // The original sender is passed on unchanged, so a distant ancestor still learns which widget
  // was touched. Turning propagation off on a widget stops its descendants' touches here too.
  if (_propagateTouchEvents) propagateTouchEvent(event, sender, touch);
}

void Widget::addTouchEventListener(const ccWidgetTouchCallback& callback) {
  _touchEventCallback = callback;
}

void Widget::addClickEventListener(const ccWidgetClickCallback& callback) {
  _clickEventCallback = callback;
}

void Widget::addGESEventListener(const ccWidgetEventCallback& callback) {
  _gesEventCallback = callback;
}

void Widget::raiseGESEvent(int event) {
  RefPtr<Widget> keep(this);
  if (auto callback = _gesEventCallback) callback(this, event);
}

// ---- focus ------------------------------------------------------------------------------------

void Widget::setFocused(bool focus) {
  _focused = focus;
  if (focus) {
    // Clearing is conditional, so unfocusing a widget that no longer holds the focus leaves the
    // current holder in place.
    _focusedWidget = this;
  } else if (_focusedWidget == this) {
    _focusedWidget = nullptr;
  }
}

Widget* Widget::getCurrentFocusedWidget() { return _focusedWidget; }

void Widget::requestFocus() {
  if (this == _focusedWidget) return;
  dispatchFocusEvent(_focusedWidget, this);
}

void Widget::dispatchFocusEvent(Widget* widgetLoseFocus, Widget* widgetGetFocus) {
  // The widgets stay alive while the listeners run.
  RefPtr<Widget> lose(widgetLoseFocus), get(widgetGetFocus);
  // A named loser that is not focused is replaced by the actual holder; a null loser stays null.
  if (widgetLoseFocus && !widgetLoseFocus->isFocused()) widgetLoseFocus = _focusedWidget;
  if (widgetLoseFocus == widgetGetFocus) return;
  EventFocus event(widgetLoseFocus, widgetGetFocus);
  if (EventDispatcher* dispatcher = getEventDispatcher()) dispatcher->dispatchEvent(&event);
}

// Widgets register a listener each, so one event can arrive here several times. Moving from A to
// B, the first call unfocuses A and focuses B; in the next, A is no longer focused, the loser
// becomes B, equals the getter, and the call returns.
void Widget::onFocusChange(Widget* widgetLostFocus, Widget* widgetGetFocus) {
  if (widgetLostFocus && !widgetLostFocus->isFocused()) widgetLostFocus = _focusedWidget;
  if (widgetLostFocus == widgetGetFocus) return;
  // Checked before anything changes, so a refused request leaves the old widget focused.
  if (widgetGetFocus && !widgetGetFocus->isFocusEnabled()) return;
  if (widgetLostFocus) widgetLostFocus->setFocused(false);
  if (widgetGetFocus) widgetGetFocus->setFocused(true);
}

// ---- clone ------------------------------------------------------------------------------------

Widget* Widget::clone() {
  // The virtual factory picks the class of the copy, so a subclass must override it to be cloned
  // as its own type.
  Widget* copy = createCloneInstance();
  if (!copy) return nullptr;
  copy->copyProperties(this);
  copy->copyClonedWidgetChildren(this);
  return copy;
}

Widget* Widget::createCloneInstance() { return Widget::create(); }

void Widget::copySpecialProperties(Widget*) {}

void Widget::copyClonedWidgetChildren(Widget* model) {
  // Cloning recurses through clone, and children that are not widgets are left out.
  for (Node* child : model->getChildren())
    if (auto* widget = dynamic_cast<Widget*>(child))
      if (Widget* copy = widget->clone()) addChild(copy);
}

// Copies state but not the touch, click and GES callbacks, which must be added to the clone again.
void Widget::copyProperties(Widget* model) {
  setEnabled(model->isEnabled());
  setVisible(model->isVisible());
  setBright(model->isBright());
  // Gives the clone a touch listener of its own; the swallow setting that follows is forwarded to
  // it.
  setTouchEnabled(model->isTouchEnabled());
  setSwallowTouches(model->isSwallowTouches());
  setPropagateTouchEvents(model->isPropagateTouchEvents());
  setLocalZOrder(model->getLocalZOrder());
  setTag(model->getTag());
  setName(model->getName());
  setActionTag(model->getActionTag());
  setCallbackName(model->getCallbackName());
  setCallbackType(model->getCallbackType());
  setFocusEnabled(model->isFocusEnabled());
  // Layout fields are assigned directly, and size and position go through the base setters. The
  // widget's own setters would recompute the fractions against the clone's parent, which a new
  // clone lacks, and reset them to 0.
  _ignoreSize = model->_ignoreSize;
  _unifySize = model->_unifySize;
  _sizeType = model->_sizeType;
  _sizePercent = model->_sizePercent;
  _positionType = model->_positionType;
  _positionPercent = model->_positionPercent;
  _customSize = model->_customSize;
  ProtectedNode::setContentSize(model->getContentSize());
  ProtectedNode::setPosition(model->getPosition());
  setAnchorPoint(model->getAnchorPoint());
  setScaleX(model->getScaleX());
  setScaleY(model->getScaleY());
  setRotationSkewX(model->getRotationSkewX());
  setRotationSkewY(model->getRotationSkewY());
  setSkewX(model->getSkewX());
  setSkewY(model->getSkewY());
  setColor(model->getColor());
  setOpacity(model->getOpacity());
  setCascadeColorEnabled(model->isCascadeColorEnabled());
  setCascadeOpacityEnabled(model->isCascadeOpacityEnabled());
  setFlippedX(model->isFlippedX());
  setFlippedY(model->isFlippedY());
  // Runs last, so a subclass's override finds the shared properties already in place.
  copySpecialProperties(model);
}

}  // namespace ui
}  // namespace gale
