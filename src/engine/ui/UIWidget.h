#pragma once

#include <functional>
#include <string>

#include "engine/2d/ProtectedNode.h"
#include "engine/math/Geometry.h"
#include "engine/math/Vec2.h"

namespace gale {

class Event;
class EventListenerFocus;
class EventListenerTouchOneByOne;
class Touch;

namespace ui {

// The base of the user-interface elements: a node that takes touches, reports them to its
// listeners and keeps the look, focus and layout state that every element shares.
//
// Touches: while the widget is touch-enabled it has a one-by-one touch listener on the
// director's event dispatcher, tied to the widget in the scene graph (so it hears touches only
// while the widget is running). A touch begins on the widget when the widget and all its
// ancestors are visible, the widget and its widget ancestors are enabled, and the touch lies
// inside the widget's box (its content size, in world space). The widget is then highlighted
// and its touch listener hears BEGAN; moves update the highlight and report MOVED; the end
// reports ENDED and, when it lies inside the box, calls the click listener; a cancelled touch
// reports CANCELED. Swallowing hides claimed touches from the listeners after this one; with
// propagation on, every phase is also offered to the widget ancestors (interceptTouchEvent).
class Widget : public ProtectedNode {
 public:
  enum class FocusDirection { LEFT, RIGHT, UP, DOWN };
  enum class PositionType { ABSOLUTE, PERCENT };
  enum class SizeType { ABSOLUTE, PERCENT };
  enum class TouchEventType { BEGAN, MOVED, ENDED, CANCELED };
  enum class TextureResType { LOCAL = 0, PLIST = 1 };
  enum class BrightStyle { NONE = -1, NORMAL, HIGHLIGHT };

  using ccWidgetTouchCallback = std::function<void(Ref*, TouchEventType)>;
  using ccWidgetClickCallback = std::function<void(Ref*)>;
  using ccWidgetEventCallback = std::function<void(Ref*, int)>;

  static Widget* create();  // initialised, autoreleased
  Widget();
  ~Widget() override;
  bool init() override;

  virtual void setEnabled(bool enabled);
  bool isEnabled() const { return _enabled; }
  void setBright(bool bright);
  bool isBright() const { return _bright; }
  void setBrightStyle(BrightStyle style);
  BrightStyle getBrightStyle() const { return _brightStyle; }
  void setHighlighted(bool highlighted);
  bool isHighlighted() const { return _highlight; }

  // The box's edges in the parent's space (scale and anchor applied).
  float getLeftBoundary() const;
  float getBottomBoundary() const;
  float getRightBoundary() const;
  float getTopBoundary() const;

  void setPositionPercent(const Vec2& percent);
  const Vec2& getPositionPercent();
  void setPositionType(PositionType type);
  PositionType getPositionType() const { return _positionType; }
  void setPosition(const Vec2& position) override;

  virtual void setSizePercent(const Vec2& percent);
  const Vec2& getSizePercent() { return _sizePercent; }
  void setSizeType(SizeType type);
  SizeType getSizeType() const { return _sizeType; }
  const Size& getCustomSize() const { return _customSize; }
  virtual const Size& getLayoutSize() { return _contentSize; }
  void setContentSize(const Size& size) override;
  // Applies the percent size and position against the parent's content size (or `parentSize`).
  void updateSizeAndPosition();
  void updateSizeAndPosition(const Size& parentSize);

  virtual void setFlippedX(bool flippedX);
  virtual bool isFlippedX() const { return _flippedX; }
  virtual void setFlippedY(bool flippedY);
  virtual bool isFlippedY() const { return _flippedY; }

  // The node that draws the widget's look (the widget itself for a plain widget).
  virtual Node* getVirtualRenderer() { return this; }
  virtual Size getVirtualRendererSize() const { return _contentSize; }
  // While on, the widget's size follows its renderer's size instead of the size set for it.
  virtual void ignoreContentAdaptWithSize(bool ignore);
  bool isIgnoreContentAdaptWithSize() const { return _ignoreSize; }
  void setUnifySizeEnabled(bool enabled) { _unifySize = enabled; }
  bool isUnifySizeEnabled() const { return _unifySize; }

  virtual void setTouchEnabled(bool enabled);
  bool isTouchEnabled() const { return _touchEnabled; }
  void setSwallowTouches(bool swallow);
  bool isSwallowTouches() const;
  void setPropagateTouchEvents(bool propagate) { _propagateTouchEvents = propagate; }
  bool isPropagateTouchEvents() const { return _propagateTouchEvents; }
  const Vec2& getTouchBeganPosition() const { return _touchBeganPosition; }
  const Vec2& getTouchMovePosition() const { return _touchMovePosition; }
  const Vec2& getTouchEndPosition() const { return _touchEndPosition; }

  // Each replaces the listener of its kind; an empty function removes it.
  void addTouchEventListener(const ccWidgetTouchCallback& callback);
  void addClickEventListener(const ccWidgetClickCallback& callback);
  virtual void addGESEventListener(const ccWidgetEventCallback& callback);
  // Raises a GES event: the GES listener hears (this widget, event).
  void raiseGESEvent(int event);

  // Whether a world point lies inside the widget's box.
  virtual bool hitTest(const Vec2& worldPoint) const;
  virtual bool onTouchBegan(Touch* touch, Event* event);
  virtual void onTouchMoved(Touch* touch, Event* event);
  virtual void onTouchEnded(Touch* touch, Event* event);
  virtual void onTouchCancelled(Touch* touch, Event* event);
  // Offers a phase of a touch on `sender` to the nearest widget ancestor.
  void propagateTouchEvent(TouchEventType event, Widget* sender, Touch* touch);
  // A descendant's touch offered to this widget: passed further up while propagation is on.
  virtual void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch);

  // Focus: at most one widget is the focused one.
  bool isFocused() const { return _focused; }
  void setFocused(bool focus);
  bool isFocusEnabled() const { return _focusEnabled; }
  void setFocusEnabled(bool enable) { _focusEnabled = enable; }
  // Moves the focus to this widget through the dispatcher's focus listeners.
  void requestFocus();
  static Widget* getCurrentFocusedWidget();
  // Sends the focus event (losing, getting) to the director's focus listeners.
  void dispatchFocusEvent(Widget* widgetLoseFocus, Widget* widgetGetFocus);
  // A focus listener's step: the losing widget gives the focus to the getting one.
  void onFocusChange(Widget* widgetLostFocus, Widget* widgetGetFocus);

  Vec2 getWorldPosition() const;
  // A new widget of the same class with the same properties and cloned widget children.
  Widget* clone();

  void setActionTag(int tag) { _actionTag = tag; }
  int getActionTag() const { return _actionTag; }
  void setCallbackName(const std::string& name) { _callbackName = name; }
  const std::string& getCallbackName() const { return _callbackName; }
  void setCallbackType(const std::string& type) { _callbackType = type; }
  const std::string& getCallbackType() const { return _callbackType; }

  Widget* getWidgetParent() const;
  std::string getDescription() const override;
  void onEnter() override;

 protected:
  virtual Widget* createCloneInstance();
  virtual void copySpecialProperties(Widget* model);
  void copyProperties(Widget* model);
  void copyClonedWidgetChildren(Widget* model);

  virtual void onPressStateChangedToNormal() {}
  virtual void onPressStateChangedToPressed() {}
  virtual void onPressStateChangedToDisabled() {}
  virtual void onSizeChanged() {}

  virtual void pushDownEvent();
  virtual void moveEvent();
  virtual void releaseUpEvent();
  virtual void cancelUpEvent();

  bool isAncestorsEnabled() const;
  bool isAncestorsVisible() const;
  Size parentSize() const;

 private:
  bool _enabled = true;
  bool _bright = true;
  bool _highlight = false;
  bool _touchEnabled = false;
  bool _swallowTouches = true;
  bool _propagateTouchEvents = true;
  bool _flippedX = false;
  bool _flippedY = false;
  bool _ignoreSize = false;
  bool _unifySize = false;
  bool _focused = false;
  bool _focusEnabled = true;
  bool _hitted = false;
  BrightStyle _brightStyle = BrightStyle::NONE;
  SizeType _sizeType = SizeType::ABSOLUTE;
  PositionType _positionType = PositionType::ABSOLUTE;
  Vec2 _sizePercent;
  Vec2 _positionPercent;
  Size _customSize;
  Vec2 _touchBeganPosition, _touchMovePosition, _touchEndPosition;
  int _actionTag = 0;
  std::string _callbackName, _callbackType;
  ccWidgetTouchCallback _touchEventCallback;
  ccWidgetClickCallback _clickEventCallback;
  ccWidgetEventCallback _gesEventCallback;
  EventListenerTouchOneByOne* _touchListener = nullptr;  // retained while touch-enabled
  EventListenerFocus* _focusListener = nullptr;          // retained from init

  static Widget* _focusedWidget;
};

}  // namespace ui
}  // namespace gale
