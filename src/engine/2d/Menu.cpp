/*
 * Lays out menu items around the menu's origin and turns a touch into the selection and activation
 * of one item. All layouts end in alignGrid, which is given the number of items in each line.
 * Touch listening starts in onEnter and stops in onExit; in between, _state and _selectedItem
 * follow one touch from its beginning to its end or cancellation. Hit tests and layouts both sort
 * the children first, so they work in the current child order.
 */
#include "engine/2d/Menu.h"

#include <algorithm>
#include <cmath>

#include "engine/base/DesignSize.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventListenerTouch.h"
#include "engine/base/Log.h"
#include "engine/base/Touch.h"

namespace gale {

// The listener's callbacks hold a plain pointer to this menu, so the listener must not stay
// registered after it.
Menu::~Menu() { stopListening(); }

// Checks the whole array before adding anything, so a bad entry leaves no half-filled menu.
bool Menu::initWithArray(const Vector<MenuItem*>& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    MenuItem* item = items.at(i);
    if (!canAdopt(item, "Menu::initWithArray")) return false;
    // getIndex finds the first occurrence, so a repeat shows up as a mismatch: in A, B, A the last
    // entry is at 2 but is found at 0.
    if (items.getIndex(item) != static_cast<long>(i)) {
      log("Menu::initWithArray: item %zu comes twice", i);
      return false;
    }
  }
  Layer::init();  // the window's size, the anchor ignored for the position
  _enabled = true;
  const Size window = getDesignSize();
  // With the anchor ignored, this puts the menu's origin, around which alignGrid centres the
  // items, at the middle of the window.
  setPosition(window.width / 2, window.height / 2);
  for (MenuItem* item : items) addChild(item);
  stopTracking();
  setCascadeColorEnabled(true);
  setCascadeOpacityEnabled(true);
  return true;
}

// --- Layouts -----------------------------------------------------------------------------

void Menu::alignItemsVerticallyWithPadding(float padding) {
  if (!std::isfinite(padding)) {
    log("Menu::alignItemsVerticallyWithPadding: the padding is not a number");
    return;
  }
  // A vertical list is a single column holding all the children.
  alignGrid({_children.size()}, false, padding);
}

void Menu::alignItemsHorizontallyWithPadding(float padding) {
  if (!std::isfinite(padding)) {
    log("Menu::alignItemsHorizontallyWithPadding: the padding is not a number");
    return;
  }
  alignGrid({_children.size()}, true, padding);
}

// Each count is the number of items in one row, that is, how many columns that row has; the rows
// stack downwards.
void Menu::alignItemsInColumnsWithArray(const ValueVector& counts) {
  std::vector<size_t> lines;
  if (gridCounts(counts, "Menu::alignItemsInColumns", &lines))
    alignGrid(lines, true, kDefaultPadding);
}

void Menu::alignItemsInRowsWithArray(const ValueVector& counts) {
  std::vector<size_t> lines;
  if (gridCounts(counts, "Menu::alignItemsInRows", &lines))
    alignGrid(lines, false, kDefaultPadding);
}

// Accepts the counts only if they use up the children exactly: with five children, 2 and 3 pass,
// while 2 and 4 fail at the 4 because three are left. On failure the output may already hold some
// entries, so callers must not use it.
bool Menu::gridCounts(const ValueVector& counts, const char* caller, std::vector<size_t>* out) {
  const size_t children = _children.size();
  size_t total = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    const Value& value = counts[i];
    const Value::Type type = value.getType();
    const bool number = type == Value::Type::BYTE || type == Value::Type::INTEGER ||
                        type == Value::Type::UNSIGNED || type == Value::Type::FLOAT ||
                        type == Value::Type::DOUBLE;
    const double count = number ? value.asDouble() : 0.0;
    // The negated comparison also refuses NaN. Since no count may exceed what is left, children -
    // total can't wrap below zero.
    if (!(count >= 1.0) || count != std::floor(count) ||
        count > static_cast<double>(children - total)) {
      log("%s: entry %zu is not a whole number of items from 1 to those left (%zu)", caller, i,
          children - total);
      return false;
    }
    out->push_back(static_cast<size_t>(count));
    total += out->back();
  }
  if (total != children) {
    log("%s: the counts add up to %zu, the menu has %zu children", caller, total, children);
    return false;
  }
  return true;
}

// The counts must add up to no more than the number of children, as they index straight into the
// child list. "Along" is the direction items follow within a line and "across" the one in which
// lines stack, so one calculation serves both rows and columns.
void Menu::alignGrid(const std::vector<size_t>& counts, bool linesAreRows, float padding) {
  sortAllChildren();
  // Rows run along x (left to right) and stack along y (top to bottom); columns run along y
  // (top to bottom) and stack along x (left to right).
  const float alongSign = linesAreRows ? 1.0f : -1.0f;
  const float acrossSign = -alongSign;
  struct Extent {
    float along;
    float across;
  };
  std::vector<Extent> extents;
  extents.reserve(_children.size());
  for (Node* child : _children) {
    const Size& size = child->getContentSize();
    // A negative scale mirrors an item but still takes up room, hence the absolute value.
    const float width = std::fabs(size.width * child->getScaleX());
    const float height = std::fabs(size.height * child->getScaleY());
    extents.push_back(linesAreRows ? Extent{width, height} : Extent{height, width});
  }
  // Each line's length and thickness, and the thickness of all lines.
  std::vector<Extent> lines;
  float total = 0.0f;
  size_t next = 0;
  for (size_t count : counts) {
    // Starting at minus one padding leaves gaps only between items: two items of 40 with padding 5
    // give -5 + 45 + 45 = 85.
    Extent line{-padding, 0.0f};
    for (size_t i = next; i < next + count; ++i) {
      line.along += extents[i].along + padding;
      line.across = std::max(line.across, extents[i].across);
    }
    next += count;
    total += line.across + (lines.empty() ? 0.0f : padding);
    lines.push_back(line);
  }
  // Starts at the outer edge of the first line, so the block is centred on the origin. Rows 20 and
  // 30 thick with padding 5 total 55: the edge is at 27.5, and the row centres fall at 17.5 and
  // -12.5.
  float acrossPos = -acrossSign * total / 2;
  next = 0;
  for (size_t l = 0; l < counts.size(); ++l) {
    const float centre = acrossPos + acrossSign * lines[l].across / 2;
    float alongPos = -alongSign * lines[l].along / 2;
    for (size_t i = next; i < next + counts[l]; ++i) {
      // Each item's position is the middle of its slot: in the line of 85 above, the items land at
      // -22.5 and 22.5.
      const float at = alongPos + alongSign * extents[i].along / 2;
      _children.at(i)->setPosition(linesAreRows ? Vec2(at, centre) : Vec2(centre, at));
      alongPos += alongSign * (extents[i].along + padding);
    }
    next += counts[l];
    acrossPos += acrossSign * (lines[l].across + padding);
  }
}

// --- Touches -----------------------------------------------------------------------------

void Menu::onEnter() {
  Layer::onEnter();
  listenForTouches();
}

// Tracking ends before the base step, so a highlighted item is unselected and doesn't come back
// highlighted on the next entry.
void Menu::onExit() {
  stopTracking();
  stopListening();
  Layer::onExit();
}

void Menu::listenForTouches() {
  // A script override of onEnter that calls the native step reaches here twice.
  if (_touchListener && _touchListener->isRegistered()) return;
  if (_eventDispatcher == nullptr) return;
  auto* listener = EventListenerTouchOneByOne::create();
  // A touch claimed by onTouchBegan is not passed on to the listeners behind the menu.
  listener->setSwallowTouches(true);
  listener->onTouchBegan = [this](Touch* touch, Event* event) {
    return onTouchBegan(touch, event);
  };
  listener->onTouchMoved = [this](Touch* touch, Event* event) { onTouchMoved(touch, event); };
  listener->onTouchEnded = [this](Touch* touch, Event* event) { onTouchEnded(touch, event); };
  listener->onTouchCancelled = [this](Touch* touch, Event* event) {
    onTouchCancelled(touch, event);
  };
  _touchListener = RefPtr<EventListenerTouchOneByOne>(listener);
  _eventDispatcher->addEventListenerWithSceneGraphPriority(listener, this);
}

void Menu::stopListening() {
  if (!_touchListener) return;
  // The listener may already have been unregistered elsewhere; the reference is dropped in either
  // case.
  if (_touchListener->isRegistered() && _eventDispatcher != nullptr)
    _eventDispatcher->removeEventListener(_touchListener.get());
  _touchListener = RefPtr<EventListenerTouchOneByOne>();
}

// The state is reset before unselected() runs, so code called from there finds a waiting menu, and
// the local reference keeps the item alive until then.
void Menu::stopTracking() {
  RefPtr<MenuItem> item = std::move(_selectedItem);
  _selectedItem = RefPtr<MenuItem>();
  _state = State::WAITING;
  if (item) item->unselected();
}

// Walks the sorted children backwards, so where items overlap the one drawn last wins.
MenuItem* Menu::itemForTouch(const Touch* touch) {
  const Vec2 point = convertToNodeSpace(touch->getLocation());
  sortAllChildren();
  for (auto it = _children.rbegin(); it != _children.rend(); ++it) {
    auto* item = dynamic_cast<MenuItem*>(*it);
    if (item != nullptr && item->isVisible() && item->isEnabled() &&
        item->rect().containsPoint(point)) {
      return item;
    }
  }
  return nullptr;
}

// Returning false leaves the touch to other listeners. A second touch is refused while one is
// tracked, and a hidden ancestor refuses it too, since _visible covers only the menu itself.
bool Menu::onTouchBegan(Touch* touch, Event*) {
  if (_state != State::WAITING || !_visible || !_enabled) return false;
  for (const Node* up = _parent; up != nullptr; up = up->getParent()) {
    if (!up->isVisible()) return false;
  }
  MenuItem* item = itemForTouch(touch);
  if (item == nullptr) return false;
  _selectedItem = RefPtr<MenuItem>(item);
  _state = State::TRACKING_TOUCH;
  item->selected();
  return true;
}

// Sliding off all items leaves the selection null but the tracking on, so sliding back onto an
// item, even a different one, selects it.
void Menu::onTouchMoved(Touch* touch, Event*) {
  if (_state != State::TRACKING_TOUCH) return;
  MenuItem* item = itemForTouch(touch);
  if (item == _selectedItem.get()) return;
  if (_selectedItem) _selectedItem->unselected();
  _selectedItem = RefPtr<MenuItem>(item);
  if (item != nullptr) item->selected();
}

void Menu::onTouchEnded(Touch* touch, Event*) {
  if (_state != State::TRACKING_TOUCH) return;
  // The item's callback may remove the menu from the scene.
  RefPtr<Menu> self(this);
  RefPtr<MenuItem> item = _selectedItem;
  // A menu disabled or hidden while the touch went on activates nothing.
  const bool onItem = _enabled && _visible && item && item->getParent() == this &&
                      itemForTouch(touch) == item.get();
  // The item is unselected and the menu is waiting again before the callback runs, so the callback
  // can remove the menu or start something new. The hit test comes earlier because it compares
  // against the item still held.
  stopTracking();
  if (onItem) item->activate();
}

void Menu::onTouchCancelled(Touch*, Event*) { stopTracking(); }

std::string Menu::getDescription() const {
  return "<Menu | Tag = " + std::to_string(_tag) +
         ", Children = " + std::to_string(_children.size()) + ">";
}

}  // namespace gale
