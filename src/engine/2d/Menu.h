#pragma once

#include <string>
#include <vector>

#include "engine/2d/Layer.h"
#include "engine/2d/MenuItem.h"
#include "engine/base/EventListenerTouch.h"
#include "engine/base/RefPtr.h"
#include "engine/base/Value.h"
#include "engine/base/Vector.h"

namespace gale {

class Event;
class Touch;

// A layer of menu items that the player activates by touch. While the menu runs it holds a
// swallowing one-by-one touch listener at scene-graph priority: a touch that begins on a
// visible, enabled item selects it (and is claimed), moving re-selects the item under the
// touch, and ending on the selected item unselects and activates it. A disabled or invisible
// menu claims no touch.
//
// Layouts place the children around the menu's origin (the window's centre once initialised);
// an item's size is its content size times its scale. Padding defaults to kDefaultPadding.
class Menu : public Layer {
 public:
  static constexpr float kDefaultPadding = 5.0f;

  Menu() = default;
  ~Menu() override;

  // Adds the items in order, enables the menu, gives it the window's size and puts its origin
  // at the window's centre. An item that already has a parent (or comes twice) makes the whole
  // call fail (logged, nothing added).
  bool initWithArray(const Vector<MenuItem*>& items);
  virtual void setEnabled(bool enabled) { _enabled = enabled; }
  virtual bool isEnabled() const { return _enabled; }

  // A column, top to bottom, centred on the origin.
  void alignItemsVertically() { alignItemsVerticallyWithPadding(kDefaultPadding); }
  void alignItemsVerticallyWithPadding(float padding);
  // A row, left to right, centred on the origin.
  void alignItemsHorizontally() { alignItemsHorizontallyWithPadding(kDefaultPadding); }
  void alignItemsHorizontallyWithPadding(float padding);
  // Rows top to bottom with counts[i] items in row i (each row a centred line as tall as its
  // tallest item). The counts must be positive whole numbers adding up to the number of
  // children; otherwise the layout stays as it was (logged).
  void alignItemsInColumnsWithArray(const ValueVector& counts);
  // Columns left to right with counts[i] items in column i (each a centred column as wide as
  // its widest item); the counts as above.
  void alignItemsInRowsWithArray(const ValueVector& counts);

  void onEnter() override;
  void onExit() override;
  std::string getDescription() const override;

 private:
  enum class State { WAITING, TRACKING_TOUCH };

  bool onTouchBegan(Touch* touch, Event* event);
  void onTouchMoved(Touch* touch, Event* event);
  void onTouchEnded(Touch* touch, Event* event);
  void onTouchCancelled(Touch* touch, Event* event);
  // The topmost visible, enabled item under the touch, or null.
  MenuItem* itemForTouch(const Touch* touch);
  // Drops the touch being tracked (the selected item is unselected).
  void stopTracking();
  void listenForTouches();
  void stopListening();
  // The counts of a grid layout as whole numbers, or false (logged) when they do not fit the
  // children.
  bool gridCounts(const ValueVector& counts, const char* caller, std::vector<size_t>* out);
  // Lays the children out in lines of `counts[i]` children along one axis (x for rows, y for
  // columns), the lines stacked along the other, `padding` between items and between lines.
  void alignGrid(const std::vector<size_t>& counts, bool linesAreRows, float padding);

  bool _enabled = false;
  State _state = State::WAITING;
  RefPtr<MenuItem> _selectedItem;
  RefPtr<EventListenerTouchOneByOne> _touchListener;
};

}  // namespace gale
