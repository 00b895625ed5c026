#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kits/dragonbones/DragonBonesData.h"
#include "kits/dragonbones/TransformObject.h"

namespace dragonBones {

class TextureData;
struct CachedSlotPose;

// A display list entry: the display object (an engine node for images and meshes, an Armature
// for a child armature) and what it is. A slot refuses (logs, leaves the entry empty) an
// armature entry that is no live armature, or would hold its own armature, and an image or
// mesh entry that is a kit object; that an image or mesh entry is an engine node is the
// caller's to ensure.
using DisplayList = std::vector<std::pair<void*, DisplayType>>;

// A slot: a place on a bone that shows one display of its list at a time, with a colour, a
// blend mode and a place in the armature's draw order. A mesh display's vertices follow its
// bones and the animation's deform offsets. A child armature shown by the slot runs on the clock
// of the slot's armature (see Armature). The engine side (a subclass) keeps the display objects
// alive and shows textures on them.
class Slot : public TransformObject {
 public:
  // Whether the child armature the slot shows follows this armature's animation: it starts
  // over each time the slot shows it (the display's actions, else its default animation), its
  // states are dropped when the slot hides it, and it fades in each new state of this armature
  // that it has an animation for. Otherwise the first slot to show it gives it the display's
  // actions, else its own default actions, and it plays on by itself from then on. Shown
  // children run on this armature's clock either way.
  bool inheritAnimation = true;
  // When not empty, only the animation state or group of this name sets the slot's display,
  // colour and deform.
  std::string displayController;

  int getDisplayIndex() const { return _displayIndex; }
  // Shows entry `value` (negative: none); the slot refreshes at once when the shown entry
  // changes.
  void setDisplayIndex(int value);
  const DisplayList& getDisplayList() const { return _displayList; }
  void setDisplayList(const DisplayList& value);
  void* getDisplay() const { return _display; }
  DisplayType getDisplayType() const { return _displayType; }
  // Puts `display` at the shown index (see the class comment of DisplayList).
  void setDisplay(void* value, DisplayType displayType);
  void* getRawDisplay() const { return _rawDisplay; }
  void* getMeshDisplay() const { return _meshDisplay; }
  Armature* getChildArmature() const { return _childArmature; }
  void setChildArmature(Armature* value);
  // Refresh the display at the armature's next update.
  void invalidUpdate() { _displayDirty = true; }

  const SlotData* getSlotData() const { return _slotData; }
  // The skin's description of the shown entry (null for entries a program put there).
  DisplayData* getDisplayData() const { return _displayData; }
  const ColorTransform& getColor() const { return _colorTransform; }
  BlendMode getBlendMode() const { return _blendMode; }
  int getZOrder() const { return _zOrder; }
  // Whether the slot shows something: a display, and its bone visible.
  bool isShowing() const;
  // The shown mesh's vertices in armature space (x, y per vertex), after the last update.
  const std::vector<float>& getMeshVertices() const { return _meshVertices; }
  // The display's own transform under the bone (identity for entries without data).
  const Matrix& getDisplayMatrix() const { return _displayMatrix; }

  void _setArmature(Armature* armature) override;
  // Set up from data by the factory.
  void _init(SlotData* slotData, const std::vector<DisplayData*>& displays, void* rawDisplay,
             void* meshDisplay);
  // The texture the skin gives entry `index` (the engine side keeps what it needs of it).
  virtual void _setDisplayTexture(size_t index, TextureData* texture);
  void _setDisplayData(size_t index, DisplayData* data);
  // Keeps data of another file in use while the slot shows displays described by it.
  void _useData(DragonBonesData* data);
  // From the animation. The slot remembers the last index an animation set (the setup index at
  // first); a request for that index or for the shown one changes nothing, so a display set by a
  // program stays until an animation asks for another.
  void _setAnimationDisplayIndex(int index);
  void _setColor(const ColorTransform& color);
  void _setZOrder(int zOrder) { _zOrder = zOrder; }
  std::vector<float> _deformVertices;  // offsets per deform entry (x, y), or empty
  // Updates display, transform and mesh vertices; takes the pose from `cached` when it was
  // recorded for the display shown now.
  void _updatePose(const CachedSlotPose* cached);
  void _recordPose(CachedSlotPose& pose) const;
  // Hands an action to the shown child armature, which runs it at the end of its next advance.
  void _bufferChildAction(ActionData* action);
  void _updateVisible() { _visibleDirty = true; }
  // A child armature of the list has gone: its entries become empty.
  void _forgetChildArmature(Armature* armature);

 protected:
  Slot() = default;
  void _onClear() override;
  void _forgetChild(BaseObject* child) override;
  // The engine side: keep a display object alive while it is in the list (images and meshes).
  virtual void _retainDisplay(void* display) = 0;
  virtual void _releaseDisplay(void* display) = 0;
  // The shown entry changed (or its texture): show the texture of entry _displayIndex.
  virtual void _onDisplayChanged() = 0;

  SlotData* _slotData = nullptr;
  int _displayIndex = -1;
  int _animationDisplayIndex = -1;
  DisplayList _displayList;
  std::vector<DisplayData*> _displayDataSet;
  void* _rawDisplay = nullptr;
  void* _meshDisplay = nullptr;
  void* _display = nullptr;
  DisplayType _displayType = DisplayType::Image;
  DisplayData* _displayData = nullptr;
  Armature* _childArmature = nullptr;
  ColorTransform _colorTransform;
  BlendMode _blendMode = BlendMode::Normal;
  int _zOrder = 0;
  bool _displayDirty = true;
  bool _visibleDirty = true;
  Matrix _displayMatrix;
  std::vector<float> _meshVertices;
  std::vector<DragonBonesData*> _usedData;

 private:
  void refreshDisplay();
  // The shown child armature changed from `previous`: the one hidden stops (and drops its
  // states), the one shown starts (see inheritAnimation).
  void changeChildArmature(Armature* previous);
  void updateMeshVertices();
  void installDisplayList(DisplayList list);
};

}  // namespace dragonBones
