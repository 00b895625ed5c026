#pragma once

#include <functional>
#include <string>

#include "engine/2d/Node.h"
#include "engine/base/RefPtr.h"
#include "engine/base/Types.h"
#include "engine/base/Vector.h"

namespace gale {

class Label;
class SpriteFrame;

// Something a menu lets the player activate: a node with a callback, a selected state (the
// touch is on it) and an enabled state. Items do nothing until one of their init members ran;
// every member is safe before that. Anchor point (0.5, 0.5) once initialised.
class MenuItem : public Node {
 public:
  // Receives the item itself as the sender.
  using Callback = std::function<void(Ref*)>;

  MenuItem() = default;
  ~MenuItem() override;

  // Enables the item and sets its callback (empty: none).
  bool initWithCallback(const Callback& callback);
  // Replaces the callback (empty: none).
  void setCallback(const Callback& callback) { _callback = callback; }

  // Calls the callback when the item is enabled. The item and its parent stay alive until the
  // callback has returned, even when it removes them from the scene.
  virtual void activate();
  virtual void selected() { _selected = true; }
  virtual void unselected() { _selected = false; }
  virtual void setEnabled(bool enabled) { _enabled = enabled; }
  virtual bool isEnabled() const { return _enabled; }
  bool isSelected() const { return _selected; }
  // The item's box in its parent's space (the content rectangle through the item's transform).
  Rect rect() const;

  std::string getDescription() const override;

 protected:
  // Initialises an item that shows its content as children, which take its colour and opacity.
  void initShowingChildren(const Callback& callback);

  Callback _callback;
  bool _selected = false;
  bool _enabled = false;
};

// An item showing a node, normally a text label (a Label or a LabelTTF). While the item is
// disabled the label shows the disabled colour. The item takes the label's content size.
class MenuItemLabel : public MenuItem {
 public:
  MenuItemLabel() = default;

  // A null label and one that already has a parent are refused (logged, false).
  bool initWithLabel(Node* label, const Callback& callback);
  // Replaces the shown node. Null and a node that already has a parent are refused (logged).
  void setLabel(Node* label);
  Node* getLabel() const { return _label.get(); }
  // The text of the label; an item whose node is not a text label logs and does nothing / "".
  void setString(const std::string& text);
  std::string getString() const;
  const Color3B& getDisabledColor() const { return _disabledColor; }
  void setDisabledColor(const Color3B& color);
  void setEnabled(bool enabled) override;

  std::string getDescription() const override;

 protected:
  // The text label behind the shown node, or null (logged in the name of `caller`).
  Label* textLabel(const char* caller) const;
  void fitToLabel();

  RefPtr<Node> _label;
  Color3B _colorBackup = Color3B::WHITE;  // the label's own colour while it shows the disabled one
  Color3B _disabledColor = Color3B(126, 126, 126);
};

// A label item over a character map: cells of itemWidth x itemHeight of one image, the first
// showing the character `startCharMap` (read as an unsigned byte).
class MenuItemAtlasFont : public MenuItemLabel {
 public:
  MenuItemAtlasFont() = default;

  // Cell sizes that are not positive and images that do not load are refused (logged, false).
  bool initWithString(const std::string& text, const std::string& charMapFile, int itemWidth,
                      int itemHeight, char startCharMap, const Callback& callback);
};

// A label item in a system font. The class-wide name and size are what an item takes when
// initWithString runs; each item may change its own afterwards (the ...Obj members).
class MenuItemFont : public MenuItemLabel {
 public:
  static constexpr int kDefaultFontSize = 32;
  static constexpr const char* kDefaultFontName = "Arial";

  // Sizes that are not positive are refused (logged).
  static void setFontSize(int size);
  static int getFontSize();
  static void setFontName(const std::string& name);
  static const std::string& getFontName();
  // Back to kDefaultFontSize and kDefaultFontName (the director's reset: a restart starts anew).
  static void resetClassDefaults();

  MenuItemFont();

  bool initWithString(const std::string& text, const Callback& callback);
  void setFontSizeObj(int size);
  int getFontSizeObj() const { return _fontSize; }
  void setFontNameObj(const std::string& name);
  const std::string& getFontNameObj() const { return _fontName; }

 private:
  int _fontSize;
  std::string _fontName;
};

// An item of three images (nodes, normally sprites), its children: the normal one, the one shown
// while selected and the one shown while disabled; each may be missing, and the normal one
// stands in for a missing one. The item takes the normal image's content size.
class MenuItemSprite : public MenuItem {
 public:
  MenuItemSprite() = default;

  // Images that already have a parent, or the same node twice, are refused (logged, false).
  bool initWithNormalSprite(Node* normalImage, Node* selectedImage, Node* disabledImage,
                            const Callback& callback);
  // Null removes the image; a node that already has a parent is refused (logged).
  void setNormalImage(Node* image);
  void setSelectedImage(Node* image);
  void setDisabledImage(Node* image);
  Node* getNormalImage() const { return _normalImage.get(); }
  Node* getSelectedImage() const { return _selectedImage.get(); }
  Node* getDisabledImage() const { return _disabledImage.get(); }

  void selected() override;
  void unselected() override;
  void setEnabled(bool enabled) override;

  std::string getDescription() const override;

 protected:
  // Puts `image` in `slot` (the old one leaves the item); false when refused.
  bool replaceImage(RefPtr<Node>& slot, Node* image, const char* caller);
  // Shows the one image that the state asks for.
  void updateImagesVisibility();

  RefPtr<Node> _normalImage;
  RefPtr<Node> _selectedImage;
  RefPtr<Node> _disabledImage;
};

// A sprite item whose images come from image files or sprite frames.
class MenuItemImage : public MenuItemSprite {
 public:
  MenuItemImage() = default;

  // An item without images or callback.
  bool init() override;
  // Each name is an image file; an empty name means no image. A file that does not load makes
  // the call fail (false) and change nothing.
  bool initWithNormalImage(const std::string& normalImage, const std::string& selectedImage,
                           const std::string& disabledImage, const Callback& callback);
  // A sprite of the frame becomes that image; null is refused (logged).
  void setNormalSpriteFrame(SpriteFrame* frame);
  void setSelectedSpriteFrame(SpriteFrame* frame);
  void setDisabledSpriteFrame(SpriteFrame* frame);
};

// An item switching between sub-items: only the selected one is shown (as the toggle's child)
// and the toggle takes its size. Activation moves to the next sub-item (cyclically) before the
// callback runs. A toggle without sub-items has no selected item.
class MenuItemToggle : public MenuItem {
 public:
  MenuItemToggle() = default;
  ~MenuItemToggle() override;

  // A toggle whose first sub-item is `item`; null is refused (logged, false).
  bool initWithItem(MenuItem* item);
  // Null and the toggle itself are refused (logged).
  void addSubItem(MenuItem* item);
  // Replaces the sub-items; the selected index stays when it is still inside them, else 0.
  void setSubItems(const Vector<MenuItem*>& items);
  const Vector<MenuItem*>& getSubItems() const { return _subItems; }
  Vector<MenuItem*>& getSubItems() { return _subItems; }
  unsigned int getSelectedIndex() const { return _selectedIndex; }
  // An index outside the sub-items is refused (logged) and changes nothing.
  void setSelectedIndex(unsigned int index);
  // Null when there are no sub-items.
  MenuItem* getSelectedItem() const;

  void activate() override;
  void selected() override;
  void unselected() override;
  void setEnabled(bool enabled) override;

  std::string getDescription() const override;

 private:
  // Shows the sub-item at the selected index (or nothing).
  void showSelected();

  Vector<MenuItem*> _subItems;
  unsigned int _selectedIndex = 0;
  RefPtr<MenuItem> _shown;  // the sub-item added as the toggle's child
};

}  // namespace gale
