/*
 * Chooses what a slot shows and works out where it lies in armature space. Changes to the list go
 * through installDisplayList, which settles ownership, and then refreshDisplay, which derives the
 * shown display, its data, its matrix and the child armature from _displayIndex. A change of child
 * ends in changeChildArmature, which moves clocks and starts or resets animations. On each update
 * _updatePose first does a pending refresh, then takes a cached pose or computes one from the
 * parent bone, so the bones' matrices have to be current by then.
 */
#include "kits/dragonbones/Slot.h"

#include <algorithm>

#include "engine/base/Log.h"
#include "kits/dragonbones/Animation.h"
#include "kits/dragonbones/AnimationCache.h"
#include "kits/dragonbones/Armature.h"
#include "kits/dragonbones/Bone.h"

namespace dragonBones {

namespace {

// The type has to match as well: the same pointer listed as another type does not count.
bool listHolds(const DisplayList& list, const void* display, DisplayType type) {
  for (const auto& entry : list) {
    if (entry.first == display && entry.second == type) return true;
  }
  return false;
}

// Whether `candidate` is `armature` or holds it (through child armatures of slots) somewhere
// above it: showing it in a slot of `armature` would make a loop.
bool isSelfOrAncestor(const Armature* candidate, const Armature* armature) {
  // Climbs from an armature to the slot that holds it and on to that slot's armature. If A holds
  // B, putting A into a slot of B visits B, then A, and returns true.
  for (const Armature* a = armature; a != nullptr;) {
    if (a == candidate) return true;
    const Slot* parent = a->getParent();
    a = parent != nullptr ? parent->getArmature() : nullptr;
  }
  return false;
}

}  // namespace

// _releaseDisplay is pure virtual here, so a subclass has to run this from its own destructor,
// while its override can still be called. The list goes first, because letting it go still uses
// _childArmature and _display.
void Slot::_onClear() {
  installDisplayList({});
  // These references are the ones _init took, apart from those of the list; one object serving as
  // both raw and mesh display was retained once and is released once.
  if (_rawDisplay != nullptr) _releaseDisplay(_rawDisplay);
  if (_meshDisplay != nullptr && _meshDisplay != _rawDisplay) _releaseDisplay(_meshDisplay);
  for (DragonBonesData* data : _usedData) data->_releaseUser();
  _usedData.clear();
  TransformObject::_onClear();
  inheritAnimation = true;
  displayController.clear();
  _slotData = nullptr;
  _displayIndex = _animationDisplayIndex = -1;
  _displayDataSet.clear();
  _rawDisplay = _meshDisplay = _display = nullptr;
  _displayType = DisplayType::Image;
  _displayData = nullptr;
  _childArmature = nullptr;
  _colorTransform = ColorTransform();
  _blendMode = BlendMode::Normal;
  _zOrder = 0;
  _displayDirty = _visibleDirty = true;
  _displayMatrix.identity();
  _meshVertices.clear();
  _deformVertices.clear();
}

// Expects a new or cleared slot, since displays held before are overwritten without a release.
// Nothing is shown yet: _displayDirty is still true, so the first _updatePose does the refresh.
void Slot::_init(SlotData* slotData, const std::vector<DisplayData*>& displays, void* rawDisplay,
                 void* meshDisplay) {
  _slotData = slotData;
  name = slotData->name;
  _displayDataSet = displays;
  _rawDisplay = rawDisplay;
  _meshDisplay = meshDisplay;
  if (_rawDisplay != nullptr) _retainDisplay(_rawDisplay);
  if (_meshDisplay != nullptr && _meshDisplay != _rawDisplay) _retainDisplay(_meshDisplay);
  _colorTransform = slotData->color;
  _blendMode = slotData->blendMode;
  _zOrder = slotData->zOrder;
  _displayIndex = _animationDisplayIndex = slotData->displayIndex;
}

// Leaves the old armature's list before it enters the new one; the early return keeps a repeated
// call from entering the slot twice.
void Slot::_setArmature(Armature* armature) {
  if (_armature == armature) return;
  if (_armature != nullptr) _armature->_removeSlotFromList(this);
  _armature = armature;
  if (_armature != nullptr) _armature->_addSlotToList(this);
  // The shown child runs on the clock of the armature it is in now.
  if (_childArmature != nullptr) {
    _childArmature->_moveToClock(_armature != nullptr ? _armature->_childClock() : nullptr);
  }
}

// The base keeps no textures; a subclass that draws them overrides this.
void Slot::_setDisplayTexture(size_t, TextureData*) {}

void Slot::_setDisplayData(size_t index, DisplayData* data) {
  // Skipped places are filled with null: index 3 in a set of one gives four entries, with 1 and 2
  // null.
  if (_displayDataSet.size() <= index) _displayDataSet.resize(index + 1, nullptr);
  _displayDataSet[index] = data;
  if (static_cast<int>(index) == _displayIndex) refreshDisplay();
}

// Counts each data object once per slot, however many displays use it, to match the single
// _releaseUser in _onClear.
void Slot::_useData(DragonBonesData* data) {
  if (data == nullptr || std::find(_usedData.begin(), _usedData.end(), data) != _usedData.end()) {
    return;
  }
  data->_addUser();
  _usedData.push_back(data);
}

void Slot::setDisplayIndex(int value) {
  if (_displayIndex == value) return;
  // An index outside the list is kept as it is; refreshDisplay then shows nothing.
  _displayIndex = value;
  refreshDisplay();
}

void Slot::_setAnimationDisplayIndex(int index) {
  // With setup index 0 and a program's choice of 2, an animation asking for 0 changes nothing, but
  // one asking for 1 gets it.
  if (index == _displayIndex || index == _animationDisplayIndex) return;
  _animationDisplayIndex = index;
  setDisplayIndex(index);
}

void Slot::_setColor(const ColorTransform& color) { _colorTransform = color; }

void Slot::setDisplayList(const DisplayList& value) {
  // Installing only drops pointers to displays that left the list; the refresh is needed to pick
  // the new one.
  installDisplayList(value);
  refreshDisplay();
}

void Slot::setDisplay(void* value, DisplayType displayType) {
  if (value == _display) return;
  if (_displayIndex < 0) {
    // With a negative index, a filled list stays hidden and the call does nothing; an empty list
    // gets the display as entry 0.
    if (!_displayList.empty()) return;
    _displayIndex = 0;
  }
  // Edits a copy, because installDisplayList needs the old list intact to see which entries have
  // gone.
  DisplayList list = _displayList;
  const size_t index = static_cast<size_t>(_displayIndex);
  if (list.size() <= index) list.resize(index + 1, {nullptr, DisplayType::Image});
  list[index] = {value, displayType};
  installDisplayList(std::move(list));
  refreshDisplay();
}

void Slot::setChildArmature(Armature* value) {
  // Null while an image or mesh is shown ends here, so it does not remove that display.
  if (value == _childArmature) return;
  setDisplay(value, DisplayType::Armature);
}

bool Slot::isShowing() const {
  return _display != nullptr && (_parent == nullptr || _parent->getVisible());
}

// Checks and takes hold of every new entry before it lets go of the old ones, so a display in both
// lists keeps a reference throughout. Image and mesh displays are retained and released per entry,
// so one listed twice is held twice. A child armature has a single parent slot instead, and is
// disposed when it leaves that slot's list.
void Slot::installDisplayList(DisplayList list) {
  for (auto& entry : list) {
    if (entry.first == nullptr) continue;
    // A kit object is an armature or nothing: never take one for an engine node, or another
    // kit object for an armature.
    const auto* object = static_cast<const BaseObject*>(entry.first);
    const bool kitObject = BaseObject::isLive(object);
    if (entry.second != DisplayType::Armature && kitObject) {
      gale::log(
          "DragonBones: slot \"%s\" cannot show a kit object as an image or mesh; the "
          "entry stays empty",
          name.c_str());
      entry.first = nullptr;
      continue;
    }
    if (entry.second == DisplayType::Armature) {
      // dynamic_cast reads the object, so it runs only once isLive has confirmed the address.
      auto* child =
          kitObject ? dynamic_cast<Armature*>(static_cast<BaseObject*>(entry.first)) : nullptr;
      if (child == nullptr || child->isInPool() || isSelfOrAncestor(child, _armature)) {
        gale::log(
            "DragonBones: slot \"%s\" cannot show that armature (gone, or it holds the "
            "slot); the entry stays empty",
            name.c_str());
        entry.first = nullptr;
        continue;
      }
      // The former slot empties its entries and gives up the child without disposing it, so it can
      // be adopted here.
      if (child->getParent() != nullptr && child->getParent() != this) {
        child->getParent()->_forgetChildArmature(child);
      }
      // A child that was already here keeps its links and is not told of an adoption again.
      if (child->getParent() != this) {
        child->_setParent(this);
        child->_setOwner(this);
        if (child->getDisplay() != nullptr) child->getDisplay()->_onAdoptedBySlot();
      }
    } else {
      _retainDisplay(entry.first);
    }
  }
  DisplayList old = std::move(_displayList);
  _displayList = std::move(list);
  for (auto& entry : old) {
    if (entry.first == nullptr) continue;
    if (entry.second == DisplayType::Armature) {
      auto* child = static_cast<Armature*>(entry.first);
      // A child that another slot has taken over meanwhile is no longer this one's to dispose.
      if (!listHolds(_displayList, child, DisplayType::Armature) && child->getParent() == this) {
        // Cleared before the dispose, so the refresh that follows finds no previous child to stop.
        if (_childArmature == child) _childArmature = nullptr;
        if (_display == child) _display = nullptr;
        child->_setParent(nullptr);
        child->_setOwner(nullptr);
        child->dispose();
      }
    } else {
      if (_display == entry.first && !listHolds(_displayList, entry.first, entry.second)) {
        _display = nullptr;
      }
      _releaseDisplay(entry.first);
    }
  }
}

// Compares addresses only: the object must not be read or cast any more.
void Slot::_forgetChild(BaseObject* child) {
  // Only child armatures belong to a slot; `child` is an address by now.
  const void* gone = child;
  for (auto& entry : _displayList) {
    if (entry.first == gone && entry.second == DisplayType::Armature) entry.first = nullptr;
  }
  if (_childArmature == gone) {
    _childArmature = nullptr;
    _display = nullptr;
  }
}

// Unlike in _forgetChild the armature still exists, so its parent, owner and clock are undone too.
// installDisplayList relies on this when a child moves between slots.
void Slot::_forgetChildArmature(Armature* armature) {
  for (auto& entry : _displayList) {
    if (entry.first == armature && entry.second == DisplayType::Armature) entry.first = nullptr;
  }
  if (armature != nullptr && armature->getParent() == this) {
    armature->_setParent(nullptr);
    armature->_setOwner(nullptr);
  }
  if (_childArmature == armature) {
    _childArmature = nullptr;
    _display = nullptr;
    if (armature != nullptr) armature->_moveToClock(nullptr);  // no longer shown
  }
}

void Slot::refreshDisplay() {
  void* display = nullptr;
  DisplayType type = DisplayType::Image;
  // The sign is tested before the cast, as -1 would turn into a huge size_t.
  if (_displayIndex >= 0 && static_cast<size_t>(_displayIndex) < _displayList.size()) {
    display = _displayList[static_cast<size_t>(_displayIndex)].first;
    type = _displayList[static_cast<size_t>(_displayIndex)].second;
  }
  DisplayData* data = nullptr;
  if (_displayIndex >= 0 && static_cast<size_t>(_displayIndex) < _displayDataSet.size()) {
    data = _displayDataSet[static_cast<size_t>(_displayIndex)];
    // A program may have put another kind of display at this index; the skin's data then does not
    // describe it and is not used.
    if (data != nullptr && data->type != type) data = nullptr;
  }
  // Deform offsets are laid out for one display's data and would distort another's mesh.
  if (data != _displayData) _deformVertices.clear();
  _display = display;
  _displayType = type;
  _displayData = data;
  Armature* previous = _childArmature;
  _childArmature = type == DisplayType::Armature ? static_cast<Armature*>(display) : nullptr;
  if (data != nullptr) {
    data->transform.toMatrix(_displayMatrix);
  } else {
    _displayMatrix.identity();
  }
  // Cleared before the hook, so an invalidUpdate made from inside it still counts for the next
  // update.
  _displayDirty = false;
  _onDisplayChanged();
  // Comes last because it reads the new _childArmature and _displayData.
  if (previous != _childArmature) changeChildArmature(previous);
}

void Slot::changeChildArmature(Armature* previous) {
  // The hidden child may have been disposed or pooled by now, so this is checked before it is
  // used.
  if (previous != nullptr && BaseObject::isLive(previous) && !previous->isInPool()) {
    // No longer advanced (unless another slot shows it now).
    const Slot* holder = previous->getParent();
    if (holder == nullptr || holder->getChildArmature() != previous) {
      previous->_moveToClock(nullptr);
    }
    // A child that does not follow this armature keeps its states while hidden and goes on from
    // there.
    if (inheritAnimation && previous->getAnimation() != nullptr) previous->getAnimation()->reset();
  }
  Armature* shown = _childArmature;
  if (shown == nullptr) return;
  // Shown, it joins this armature's clock: its first advance is on the clock's next tick.
  shown->_moveToClock(_armature != nullptr ? _armature->_childClock() : nullptr);
  if (shown->getAnimation() == nullptr) return;
  // A child that does not follow this armature is started once, by the first slot that shows
  // it, and keeps its own animation from then on.
  if (!inheritAnimation && shown->_isStartedInSlot()) return;
  // Set for a following child too: if inheritAnimation is turned off later, showing it again does
  // not restart it.
  shown->_setStartedInSlot();
  const std::vector<ActionData*>* actions =
      _displayData != nullptr ? &_displayData->actions : nullptr;
  // The display's own actions replace the defaults; an empty list counts as none.
  if (actions != nullptr && !actions->empty()) {
    for (ActionData* action : *actions) shown->_takeAction(action);
    return;
  }
  const ArmatureData* data = shown->getArmatureData();
  if (data == nullptr) return;
  if (!inheritAnimation) {
    for (ActionData* action : data->defaultActions) shown->_takeAction(action);
  } else if (data->defaultAnimation != nullptr) {
    shown->getAnimation()->play(data->defaultAnimation->name);
  }
}

void Slot::_updatePose(const CachedSlotPose* cached) {
  // Must come before the cache test, which compares against the _displayData chosen here.
  if (_displayDirty) refreshDisplay();
  _visibleDirty = false;
  // Two null displays match as well, which holds because entries without data all use the identity
  // display matrix and have no mesh vertices.
  if (cached != nullptr && cached->display == _displayData) {
    _globalTransformMatrix = cached->matrix;
    global = cached->global;
    _meshVertices = cached->meshVertices;
    return;
  }
  if (_parent != nullptr) {
    _globalTransformMatrix = _parent->getGlobalMatrix();
    // Display first, then bone: a bone at x 100 with scale 2 puts a display at x 10 at 100 + 2 *
    // 10 = 120.
    _globalTransformMatrix.concat(_displayMatrix);
  } else {
    _globalTransformMatrix = _displayMatrix;
  }
  global.fromMatrix(_globalTransformMatrix);
  if (_displayType == DisplayType::Mesh && _displayData != nullptr && _displayData->isMesh()) {
    updateMeshVertices();
  } else {
    // Otherwise getMeshVertices would still return the mesh shown before.
    _meshVertices.clear();
  }
}

// Belongs after _updatePose; the display data is stored as the key by which a later _updatePose
// accepts the pose.
void Slot::_recordPose(CachedSlotPose& pose) const {
  pose.display = _displayData;
  pose.matrix = _globalTransformMatrix;
  pose.global = global;
  pose.meshVertices = _meshVertices;
}

void Slot::_bufferChildAction(ActionData* action) {
  // With no child shown the action is dropped, not kept for a later one.
  if (_childArmature != nullptr) _childArmature->_takeAction(action);
}

// The caller has checked that _displayData is a mesh. Unweighted vertices go through the slot's
// matrix; weighted ones use the bones' matrices, which already lead to armature space, so the
// slot's matrix is left out.
void Slot::updateMeshVertices() {
  const DisplayData& mesh = *_displayData;
  const size_t count = mesh.vertexCount();
  _meshVertices.resize(count * 2);
  // Offsets of any other length, the empty list included, are ignored as a whole.
  const bool deformed = _deformVertices.size() == static_cast<size_t>(mesh.deformCount()) * 2;
  if (!mesh.weighted) {
    for (size_t v = 0; v < count; ++v) {
      float x = mesh.vertices[v * 2], y = mesh.vertices[v * 2 + 1];
      if (deformed) {
        x += _deformVertices[v * 2];
        y += _deformVertices[v * 2 + 1];
      }
      const Point p = _globalTransformMatrix.transformPoint(x, y);
      _meshVertices[v * 2] = p.x;
      _meshVertices[v * 2 + 1] = p.y;
    }
    return;
  }
  for (size_t v = 0; v < count && v < mesh.weightOffsets.size(); ++v) {
    float sx = 0.0f, sy = 0.0f;
    for (unsigned int k = 0; k < mesh.weightCounts[v]; ++k) {
      // A vertex's weights lie in a row: with offsets 0, 2 and counts 2, 1, vertex 1 uses entry 2.
      // Deform offsets follow these entries, not the vertices.
      const unsigned int entry = mesh.weightOffsets[v] + k;
      const Bone* bone =
          _armature != nullptr ? _armature->_getBoneByDataIndex(mesh.weightBones[entry]) : nullptr;
      float x = mesh.weightVertices[entry * 2], y = mesh.weightVertices[entry * 2 + 1];
      if (deformed) {
        x += _deformVertices[entry * 2];
        y += _deformVertices[entry * 2 + 1];
      }
      // Without the bone in the armature, the mesh's recorded bone pose takes its place.
      const Point p = bone != nullptr ? bone->getGlobalMatrix().transformPoint(x, y)
                                      : mesh.bonePose[mesh.weightBones[entry]].transformPoint(x, y);
      const float w = mesh.weightValues[entry];
      // Weights 0.75 and 0.25 on x 10 and 30 give 7.5 + 7.5 = 15. The sum is not divided by the
      // total weight, so weights have to add up to 1.
      sx += p.x * w;
      sy += p.y * w;
    }
    _meshVertices[v * 2] = sx;
    _meshVertices[v * 2 + 1] = sy;
  }
}

}  // namespace dragonBones
