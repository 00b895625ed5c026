/*
 * Implements the scene graph: a node keeps an ordered list of children and carries transform,
 * colour, life-cycle, scheduling, event and action state. Adding a child checks it, links it both
 * ways and, under a running parent, enters it; removal runs the exit steps and the optional
 * cleanup before the link is cut. Setters mark the cached transform dirty and getters rebuild it
 * on demand, while opacity and colour are pushed down at once. A visit combines the parent's
 * transform with the node's own, sorts the children if needed and draws the node between its
 * negative and its other z orders.
 */
#include "engine/2d/Node.h"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/2d/Component.h"
#include "engine/2d/Scene.h"
#include "engine/2d/SceneGraphObserver.h"
#include "engine/actions/ActionManager.h"
#include "engine/base/Director.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/base/ScriptSupport.h"
#include "engine/base/Touch.h"
#include "engine/math/MathBase.h"
#include "engine/renderer/GLProgramState.h"

namespace gale {

namespace {

// Services that each new node picks up in its constructor. The setters take no reference, so
// whatever is set here has to stay alive while nodes are being created. A later change does not
// reach nodes that already exist.
Scheduler* gDefaultScheduler = nullptr;
EventDispatcher* gDefaultEventDispatcher = nullptr;
ActionManager* gDefaultActionManager = nullptr;
// Grows when a parent link changes or a z order is written, so code that remembers an older value
// can tell that the tree or its order may have changed.
uint64_t gSceneGraphRevision = 0;

// Treats both bytes as fractions of 255 and rounds down: 128 and 128 give 16384 / 255 = 64. The
// product is formed as an int, so it does not overflow, and a factor of 255 leaves the other value
// as it is.
uint8_t multiplyChannel(uint8_t a, uint8_t b) { return static_cast<uint8_t>(a * b / 255); }

// Takes the x and y parts of the first two columns and of the translation; whatever concerns z is
// dropped.
AffineTransform affineFromMat4(const Mat4& m) {
  return AffineTransformMake(m.m[0], m.m[1], m.m[4], m.m[5], m.m[12], m.m[13]);
}

// Keeps one reference on each node of a child list for the duration of an iteration, so a
// callback that removes nodes cannot free one that is still to be visited.
class ChildSnapshot {
 public:
  // The pointers are copied, so the list itself may change during the iteration. A reference keeps
  // a node alive but does not keep it a child, which is why the loops that need a present child
  // also compare its parent.
  explicit ChildSnapshot(const Vector<Node*>& list) : _nodes(list.data()) {
    for (Node* node : _nodes) node->retain();
  }
  ~ChildSnapshot() {
    for (Node* node : _nodes) node->release();
  }
  // A copy would release the same references a second time.
  ChildSnapshot(const ChildSnapshot&) = delete;
  ChildSnapshot& operator=(const ChildSnapshot&) = delete;
  const std::vector<Node*>& nodes() const { return _nodes; }

 private:
  std::vector<Node*> _nodes;
};

}  // namespace

// The new node starts with one reference. A failed init releases it, which frees the node;
// otherwise the autorelease pool takes it over, so a caller who wants to keep the node needs a
// reference of its own.
Node* Node::create() {
  auto* node = new Node();
  if (!node->init()) {
    node->release();
    return nullptr;
  }
  node->autorelease();
  return node;
}

void Node::setDefaultScheduler(Scheduler* scheduler) { gDefaultScheduler = scheduler; }

void Node::setDefaultEventDispatcher(EventDispatcher* dispatcher) {
  gDefaultEventDispatcher = dispatcher;
}

void Node::setDefaultActionManager(ActionManager* actionManager) {
  gDefaultActionManager = actionManager;
}

// The references taken here are given back in the destructor or when a setter replaces the
// service. A default may be null, so later uses test the pointer first.
Node::Node()
    : _scheduler(gDefaultScheduler),
      _eventDispatcher(gDefaultEventDispatcher),
      _actionManager(gDefaultActionManager) {
  if (_scheduler != nullptr) _scheduler->retain();
  if (_eventDispatcher != nullptr) _eventDispatcher->retain();
  if (_actionManager != nullptr) _actionManager->retain();
}

Node::~Node() {
  if (SceneGraphObserver* observer = SceneGraphObserver::installed()) observer->nodeDestroyed(this);
  // Components let go of this node first, while it is still whole.
  _componentContainer.reset();
  // Those that point at this node forget it (a manager that runs its actions holds a reference,
  // so none does any more).
  std::vector<NodeWatcher*> watchers;
  // Swapped out first, so a watcher that calls removeWatcher from its callback finds an empty list
  // instead of changing the one being walked.
  watchers.swap(_watchers);
  for (NodeWatcher* watcher : watchers) watcher->onWatchedNodeDestroyed(this);
  if (_actionManager != nullptr) _actionManager->release();
  // A child held by someone else outlives this node and must not keep a pointer to it.
  for (Node* child : _children) child->_parent = nullptr;
  if (_userObject != nullptr) _userObject->release();
  if (_glProgramState != nullptr) _glProgramState->release();
  if (_scheduler != nullptr) {
    // Callbacks registered for this address have to go while the scheduler is still held.
    _scheduler->unscheduleAllForTarget(this);
    _scheduler->release();
  }
  // Listeners may have been added for this node to any dispatcher, not only to its own.
  EventDispatcher::removeTargetFromAllDispatchers(this);
  if (_eventDispatcher != nullptr) _eventDispatcher->release();
}

std::string Node::getDescription() const {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "<Node | Tag = %d", _tag);
  std::string text = buffer;
  if (!_name.empty()) text += " | Name = " + _name;
  return text + ">";
}

// --- Tree ---------------------------------------------------------------------------------

bool Node::canAdopt(const Node* child, const char* caller) const {
  if (child == nullptr) {
    log("%s: the child is null", caller);
    return false;
  }
  // A node has one parent at a time and must be removed from it before it is added elsewhere.
  // Adding it again to the same parent is refused too.
  if (child->_parent != nullptr) {
    log("%s: the child already has a parent", caller);
    return false;
  }
  // Climbs from this node to the root. Meeting the child on the way means that adopting it would
  // close a ring, and the loops that follow the parent links would then never end.
  for (const Node* n = this; n != nullptr; n = n->_parent) {
    if (n == child) {
      log("%s: a node cannot become a child of itself or of its descendants", caller);
      return false;
    }
  }
  return true;
}

// The common path of the additions, to be called only after canAdopt has accepted the child. The
// list and its dirty flag are parameters, so the same steps can serve a list other than _children.
void Node::attachChild(Vector<Node*>& list, bool& reorderDirty, Node* child, int localZOrder,
                       size_t index) {
  // An index at or past the end appends.
  if (index >= list.size()) {
    list.pushBack(child);
  } else {
    list.insert(index, child);
  }
  reorderDirty = true;
  // Has to follow the insertion, since setParent refuses a parent that does not hold the node yet.
  child->setParent(this);
  child->_setLocalZOrder(localZOrder);
  ScriptEngineManager::retainScriptObject(this, child);
  if (SceneGraphObserver* observer = SceneGraphObserver::installed())
    observer->childAttached(this, child);
  // What the child displays depends on its parent, so both values are worked out again now that
  // the link exists.
  child->updateDisplayedOpacity(inheritedOpacityForChildren());
  child->updateDisplayedColor(inheritedColorForChildren());
  // A child added under a running parent has missed the enter calls and gets them here. While this
  // node's own transition is still going, the second call is left out: onEnterTransitionDidFinish
  // reaches the child later together with its siblings.
  if (_running) {
    child->onEnter();
    // The enter step may have removed the child again.
    if (_isTransitionFinished && child->_parent == this) child->onEnterTransitionDidFinish();
  }
}

void Node::addChild(Node* child) {
  if (child == nullptr) {
    log("Node::addChild: the child is null");
    return;
  }
  // Passes on the child's present z order and name, so both survive the addition.
  addChild(child, child->_localZOrder, child->_name);
}

void Node::addChild(Node* child, int localZOrder) {
  if (child == nullptr) {
    log("Node::addChild: the child is null");
    return;
  }
  addChild(child, localZOrder, child->_name);
}

void Node::addChild(Node* child, int localZOrder, int tag) {
  // Checked before the tag is written, so a refused child keeps its old one. The overload that
  // takes a name works in the same order.
  if (!canAdopt(child, "Node::addChild")) return;
  child->setTag(tag);
  attachChild(_children, _reorderChildDirty, child, localZOrder);
}

void Node::addChild(Node* child, int localZOrder, const std::string& name) {
  if (!canAdopt(child, "Node::addChild")) return;
  child->setName(name);
  attachChild(_children, _reorderChildDirty, child, localZOrder);
}

void Node::insertChildBefore(Node* child, Node* reference) {
  long index = reference == nullptr ? -1 : _children.getIndex(reference);
  if (index < 0) {
    log("Node::insertChildBefore: the reference node is not a child of this node");
    return;
  }
  if (!canAdopt(child, "Node::insertChildBefore")) return;
  // The child takes over the reference's z order as well as its place. With equal z orders the
  // stable sort leaves it directly before the reference, while a different one could carry it
  // away.
  attachChild(_children, _reorderChildDirty, child, reference->_localZOrder,
              static_cast<size_t>(index));
}

Node* Node::getChildByTag(int tag) const {
  // INVALID_TAG finds nothing, even among children that carry it. Otherwise the first match in
  // list order wins.
  if (tag == INVALID_TAG) return nullptr;
  for (Node* child : _children) {
    if (child->_tag == tag) return child;
  }
  return nullptr;
}

Node* Node::getChildByName(const std::string& name) const {
  if (name.empty()) return nullptr;
  for (Node* child : _children) {
    if (child->_name == name) return child;
  }
  return nullptr;
}

namespace {

using NamePatterns = std::vector<std::unique_ptr<RE2>>;

// Matches `parts[depth..]` below `node`; returns true when the callback asked to stop.
bool enumeratePath(const Node* node, const NamePatterns& parts, size_t depth,
                   const std::function<bool(Node*)>& callback) {
  ChildSnapshot snapshot(node->getChildren());
  for (Node* child : snapshot.nodes()) {
    // The whole name has to match: the part "a" finds "a" but not "ab", while "a.*" finds both.
    if (!RE2::FullMatch(child->getName(), *parts[depth])) continue;
    // Only a match of the last part reaches the callback. For "a/b" a child "a" at depth 0 merely
    // leads on to its own children, and a "b" among those is reported.
    if (depth + 1 == parts.size()) {
      if (callback(child)) return true;
    } else if (enumeratePath(child, parts, depth + 1, callback)) {
      return true;
    }
  }
  return false;
}

// Tries the full path below this node first and then repeats the search below each child, so
// "//a/b" finds an "a" with a child "b" at any level. A true from the callback travels straight up
// and ends the whole search.
bool enumerateSubtree(const Node* node, const NamePatterns& parts,
                      const std::function<bool(Node*)>& callback) {
  if (enumeratePath(node, parts, 0, callback)) return true;
  ChildSnapshot snapshot(node->getChildren());
  for (Node* child : snapshot.nodes()) {
    if (enumerateSubtree(child, parts, callback)) return true;
  }
  return false;
}

// At most this much of a search name goes into a log line.
constexpr int kLoggedNameBytes = 200;

// Goes with the "%.*s" in the log lines, to show where a long name was cut.
const char* ellipsisAfter(const std::string& text, int shown) {
  return text.size() > static_cast<size_t>(shown) ? "..." : "";
}

}  // namespace

void Node::enumerateChildren(const std::string& name,
                             const std::function<bool(Node*)>& callback) const {
  if (!callback) return;
  // Comparing at most two characters also works for shorter names, which simply do not match.
  bool wholeSubtree = name.compare(0, 2, "//") == 0;
  std::string path = wholeSubtree ? name.substr(2) : name;
  if (path.empty()) {
    log("Node::enumerateChildren: empty search name");
    return;
  }
  // Every part is compiled once per search. RE2 matches in time linear in the name and never
  // recurses per character, so any name and any pattern are safe; it refuses what needs
  // backtracking (back-references, look-around) and programs past its memory budget.
  RE2::Options options;
  // A pattern that fails to compile is reported below with the search name, so RE2 need not log it
  // as well.
  options.set_log_errors(false);
  NamePatterns parts;
  size_t start = 0;
  // Cuts the path at its slashes, so "a/b" yields "a" and "b". A leading, trailing or doubled
  // slash yields an empty part. A bad part ends the search before the callback has run for any
  // node.
  while (true) {
    size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? slash : slash - start);
    if (part.empty() || part == "..") {
      log("Node::enumerateChildren: unsupported search name \"%.*s%s\"", kLoggedNameBytes,
          name.c_str(), ellipsisAfter(name, kLoggedNameBytes));
      return;
    }
    auto pattern = std::make_unique<RE2>(part, options);
    if (!pattern->ok()) {
      log("Node::enumerateChildren: \"%.*s%s\" is not a valid pattern (%.*s)", kLoggedNameBytes,
          name.c_str(), ellipsisAfter(name, kLoggedNameBytes), kLoggedNameBytes,
          pattern->error().c_str());
      return;
    }
    parts.push_back(std::move(pattern));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (wholeSubtree) {
    enumerateSubtree(this, parts, callback);
  } else {
    enumeratePath(this, parts, 0, callback);
  }
}

bool Node::listHolds(const Vector<Node*>& list, const Node* child) {
  // A child being attached is usually the last one.
  return !list.empty() && (list.back() == child || list.contains(const_cast<Node*>(child)));
}

// Changes only the node's own side of the link; the list is the business of the attaching or
// detaching code. A parent that is not null must already hold the node, while null is accepted at
// any time, which lets detachChild clear the link before it erases the list entry.
void Node::setParent(Node* parent) {
  if (parent == this) {
    log("Node::setParent: a node cannot be its own parent");
    return;
  }
  if (parent != nullptr && !parent->holdsChild(this)) {
    log("Node::setParent: the node is not a child of the given parent");
    return;
  }
  if (_parent != parent) ++gSceneGraphRevision;
  _parent = parent;
  // The node's own values are unchanged, but it now sits in another space, so the next visit has
  // to report the transform as changed to the subtree.
  markTransformDirty();
}

// Climbs to the topmost node and returns it only if it is a Scene; a tree that hangs in no scene
// gives null.
Scene* Node::getScene() const {
  const Node* root = this;
  while (root->_parent != nullptr) root = root->_parent;
  return dynamic_cast<Scene*>(const_cast<Node*>(root));
}

// Each callback may already have removed the child, so the parent link is tested again before each
// further step. If it was removed, the remaining steps are skipped and only the extra reference is
// given back.
void Node::detachChild(Vector<Node*>& list, Node* child, bool cleanup) {
  // Keep the child alive through the callbacks, which may remove it themselves.
  child->retain();
  if (_running) {
    child->onExitTransitionDidStart();
    if (child->_parent == this) child->onExit();
  }
  if (cleanup && child->_parent == this) child->cleanup();
  // Looked up after the callbacks, because they may have changed the list and with it the child's
  // index.
  long index = list.getIndex(child);
  if (index >= 0 && child->_parent == this) {
    ScriptEngineManager::releaseScriptObject(this, child);
    child->setParent(nullptr);
    if (SceneGraphObserver* observer = SceneGraphObserver::installed())
      observer->childDetached(this, child);
    // Without a parent nothing is inherited. Full opacity and white are the neutral factors, so
    // the child goes back to displaying its own values.
    child->updateDisplayedOpacity(255);
    child->updateDisplayedColor(Color3B::WHITE);
    list.erase(static_cast<size_t>(index));
  }
  child->release();
}

// A child that an earlier callback has removed is skipped. One that a callback adds during the
// loop is not in the snapshot and stays.
void Node::detachAllChildren(Vector<Node*>& list, bool cleanup) {
  ChildSnapshot snapshot(list);
  for (Node* child : snapshot.nodes()) {
    if (child->_parent == this) detachChild(list, child, cleanup);
  }
}

void Node::removeFromParent() { removeFromParentAndCleanup(true); }

// The reference held through the parent may be the last one, so the node can be gone when this
// returns. Without a parent nothing happens.
void Node::removeFromParentAndCleanup(bool cleanup) {
  if (_parent != nullptr) _parent->removeChild(this, cleanup);
}

void Node::removeChild(Node* child, bool cleanup) {
  // The parent link alone is not enough: a child may have been attached to a list other than
  // _children.
  if (child == nullptr || child->_parent != this || !_children.contains(child)) return;
  detachChild(_children, child, cleanup);
}

// Removes the first child that carries the tag; others with the same tag stay.
void Node::removeChildByTag(int tag, bool cleanup) {
  if (tag == INVALID_TAG) {
    log("Node::removeChildByTag: invalid tag");
    return;
  }
  Node* child = getChildByTag(tag);
  if (child == nullptr) {
    log("Node::removeChildByTag: no child with tag %d", tag);
    return;
  }
  removeChild(child, cleanup);
}

void Node::removeChildByName(const std::string& name, bool cleanup) {
  Node* child = getChildByName(name);
  if (child == nullptr) {
    log("Node::removeChildByName: no child named \"%s\"", name.c_str());
    return;
  }
  removeChild(child, cleanup);
}

void Node::removeAllChildren() { removeAllChildrenWithCleanup(true); }

void Node::removeAllChildrenWithCleanup(bool cleanup) { detachAllChildren(_children, cleanup); }

// --- Ordering -----------------------------------------------------------------------------

void Node::setLocalZOrder(int localZOrder) {
  // Setting the same value leaves the node's place among its equals alone, whereas a direct call
  // of reorderChild moves it behind them.
  if (_localZOrder == localZOrder) return;
  if (_parent != nullptr) {
    _parent->reorderChild(this, localZOrder);
  } else {
    _setLocalZOrder(localZOrder);
  }
}

void Node::_setLocalZOrder(int localZOrder) {
  // Also when unchanged: a reordered child goes behind its siblings of the same z order.
  ++gSceneGraphRevision;
  _localZOrder = localZOrder;
}

uint64_t Node::getSceneGraphRevision() { return gSceneGraphRevision; }

void Node::reorderChild(Node* child, int localZOrder) {
  long index = child == nullptr ? -1 : _children.getIndex(child);
  if (index < 0) {
    log("Node::reorderChild: the node is not a child of this node");
    return;
  }
  // A reordered child arrives anew: it goes behind the siblings of its new z order.
  child->retain();
  // The erase gives up the list's reference, which may be the last, so the extra one carries the
  // child until it is back in the list.
  _children.erase(static_cast<size_t>(index));
  _children.pushBack(child);
  child->release();
  child->_setLocalZOrder(localZOrder);
  // The sort itself waits for sortAllChildren, so several reorders between two visits cost a
  // single sort.
  _reorderChildDirty = true;
}

// Arrivals A with z order 1, B with 0 and C with 1 end up as B, A, C.
void Node::sortNodes(Vector<Node*>& list) {
  // The list is in order of arrival within each z order, so a stable sort keeps ties in order.
  std::stable_sort(list.begin(), list.end(),
                   [](const Node* a, const Node* b) { return a->_localZOrder < b->_localZOrder; });
}

void Node::sortAllChildren() {
  if (!_reorderChildDirty) return;
  sortNodes(_children);
  _reorderChildDirty = false;
}

// The new object is retained and stored before the old one is released, so code run by the old
// object's destruction already sees the new pointer. Null clears the field.
void Node::setUserObject(Ref* userObject) {
  if (userObject == _userObject) return;
  if (userObject != nullptr) userObject->retain();
  Ref* old = _userObject;
  _userObject = userObject;
  if (old != nullptr) old->release();
}

// --- Geometry -----------------------------------------------------------------------------

void Node::markTransformDirty() {
  // The first two flags make the getters rebuild the matrix and its inverse. The third is kept
  // apart because a getter may rebuild the matrix between visits; it stays set until a visit has
  // told the subtree about the change.
  _transformDirty = true;
  _inverseDirty = true;
  _transformUpdated = true;
}

// An explicit position ends the normalised mode, even when the resulting value is the same as
// before.
void Node::setPosition(const Vec2& position) {
  _usingNormalizedPosition = false;
  if (_position == position) return;
  _position = position;
  markTransformDirty();
}

void Node::setPosition(float x, float y) { setPosition(Vec2(x, y)); }

// In normalised mode the position is derived from the parent's size at each call: (0.5, 0.5) in a
// parent of 200 by 100 gives (100, 50). A change of that size is thus picked up without a call to
// this node. Without a parent the last position stands.
const Vec2& Node::getPosition() const {
  if (_usingNormalizedPosition && _parent != nullptr) {
    const Size& area = _parent->getContentSize();
    Vec2 position(_normalizedPosition.x * area.width, _normalizedPosition.y * area.height);
    if (position != _position) {
      _position = position;
      _transformDirty = _inverseDirty = true;
    }
  }
  return _position;
}

void Node::getPosition(float* x, float* y) const {
  const Vec2& position = getPosition();
  if (x != nullptr) *x = position.x;
  if (y != nullptr) *y = position.y;
}

// Reads the other coordinate through getPosition, so a normalised position is resolved to points
// before setPosition ends that mode.
void Node::setPositionX(float x) { setPosition(Vec2(x, getPosition().y)); }
void Node::setPositionY(float y) { setPosition(Vec2(getPosition().x, y)); }

void Node::setPositionZ(float z) {
  if (_positionZ == z) return;
  _positionZ = z;
  markTransformDirty();
}

void Node::setNormalizedPosition(const Vec2& position) {
  _normalizedPosition = position;
  _usingNormalizedPosition = true;
  markTransformDirty();
}

void Node::setAnchorPoint(const Vec2& anchorPoint) {
  if (_anchorPoint == anchorPoint) return;
  _anchorPoint = anchorPoint;
  // The anchor is kept as a fraction and in points. With a size of 100 by 40 the fraction (0.5,
  // 0.5) becomes (50, 20), and setContentSize has to refresh the points in the same way.
  _anchorPointInPoints.set(_contentSize.width * anchorPoint.x, _contentSize.height * anchorPoint.y);
  markTransformDirty();
}

void Node::setContentSize(const Size& contentSize) {
  if (_contentSize == contentSize) return;
  _contentSize = contentSize;
  _anchorPointInPoints.set(contentSize.width * _anchorPoint.x, contentSize.height * _anchorPoint.y);
  // Travels down the tree as its own flag at the next visit, apart from the transform flag.
  _contentSizeDirty = true;
  markTransformDirty();
}

void Node::setIgnoreAnchorPointForPosition(bool ignore) {
  if (_ignoreAnchorPointForPosition == ignore) return;
  _ignoreAnchorPointForPosition = ignore;
  markTransformDirty();
}

void Node::setScale(float scale) {
  _scaleX = _scaleY = _scaleZ = scale;
  markTransformDirty();
}

void Node::setScale(float scaleX, float scaleY) {
  setScaleX(scaleX);
  setScaleY(scaleY);
}

void Node::setScaleX(float scaleX) {
  _scaleX = scaleX;
  markTransformDirty();
}

void Node::setScaleY(float scaleY) {
  _scaleY = scaleY;
  markTransformDirty();
}

void Node::setScaleZ(float scaleZ) {
  _scaleZ = scaleZ;
  markTransformDirty();
}

// A plain rotation is the case in which both axes turn by the same angle; the two setters below
// turn them separately.
void Node::setRotation(float degrees) {
  _rotationSkewX = _rotationSkewY = degrees;
  markTransformDirty();
}

void Node::setRotationSkewX(float degrees) {
  _rotationSkewX = degrees;
  markTransformDirty();
}

void Node::setRotationSkewY(float degrees) {
  _rotationSkewY = degrees;
  markTransformDirty();
}

void Node::setSkewX(float degrees) {
  _skewX = degrees;
  markTransformDirty();
}

void Node::setSkewY(float degrees) {
  _skewY = degrees;
  markTransformDirty();
}

// Covers the node's own content in its parent's space; the children are not counted.
Rect Node::getBoundingBox() const {
  // Through the virtual: a node that lays its content out on demand (a label) does it first.
  const Size size = getContentSize();
  return RectApplyAffineTransform(Rect(Vec2::ZERO, size), getNodeToParentAffineTransform());
}

// --- Transforms ---------------------------------------------------------------------------

const Mat4& Node::getNodeToParentTransform() const {
  const Vec2& position = getPosition();  // refreshes a normalised position first
  if (!_transformDirty) return _transform;

  // translate(position) * rotate * scale * skew * translate(-anchor), with the anchor added to
  // the position when the anchor does not place the node.
  Vec2 origin = position;
  // For a node without rotation, scale or skew this cancels the last translation below, so its
  // origin lies at the position. Rotation and scale still act about the anchor.
  if (_ignoreAnchorPointForPosition) origin += _anchorPointInPoints;
  // Clockwise angles: the x axis turns by the y rotation skew, the y axis by the x one.
  float radiansX = -degreesToRadians(_rotationSkewX);
  float radiansY = -degreesToRadians(_rotationSkewY);
  Mat4 t;
  // At 90 degrees with unit scale both radian values are minus a quarter turn: the x axis becomes
  // (0, -1) and the y axis (1, 0), which is clockwise with y pointing up.
  t.m[0] = std::cos(radiansY) * _scaleX;
  t.m[1] = std::sin(radiansY) * _scaleX;
  t.m[4] = -std::sin(radiansX) * _scaleY;
  t.m[5] = std::cos(radiansX) * _scaleY;
  t.m[10] = _scaleZ;
  t.m[12] = origin.x;
  t.m[13] = origin.y;
  t.m[14] = _positionZ;
  if (_skewX != 0.0f || _skewY != 0.0f) {
    Mat4 skew;
    // The tangent shifts one coordinate in proportion to the other: an x skew of 45 degrees sets
    // m[4] to about 1, so a point moves sideways by its own height.
    skew.m[1] = std::tan(degreesToRadians(_skewY));
    skew.m[4] = std::tan(degreesToRadians(_skewX));
    t.multiply(skew);
  }
  if (!_anchorPointInPoints.isZero()) {
    // Being the rightmost factor, this acts on a point first and makes the anchor the centre for
    // skew, scale and rotation.
    t.translate(-_anchorPointInPoints.x, -_anchorPointInPoints.y, 0.0f);
  }
  _transform = t;
  _transformDirty = false;
  return _transform;
}

// Multiplies the transforms from this node up to the ancestor, leaving the ancestor's own out.
// With null, or a node that is not above this one, the climb goes on to the root and the result is
// the world transform.
Mat4 Node::getNodeToParentTransform(Node* ancestor) const {
  Mat4 t = getNodeToParentTransform();
  for (const Node* p = _parent; p != nullptr && p != ancestor; p = p->_parent) {
    t = p->getNodeToParentTransform() * t;
  }
  return t;
}

AffineTransform Node::getNodeToParentAffineTransform() const {
  return affineFromMat4(getNodeToParentTransform());
}

AffineTransform Node::getNodeToParentAffineTransform(Node* ancestor) const {
  return affineFromMat4(getNodeToParentTransform(ancestor));
}

// Overrides the computed matrix but leaves position, scale and rotation as they are. It holds
// until something marks the transform dirty; the next getter then rebuilds the matrix from those
// fields.
void Node::setNodeToParentTransform(const Mat4& transform) {
  _transform = transform;
  _transformDirty = false;
  _inverseDirty = true;
  _transformUpdated = true;
}

const Mat4& Node::getParentToNodeTransform() const {
  // Fetched before the flag is tested, because resolving a normalised position may itself mark the
  // inverse as dirty.
  const Mat4& forward = getNodeToParentTransform();
  if (_inverseDirty) {
    _inverse = forward.getInversed();
    _inverseDirty = false;
  }
  return _inverse;
}

AffineTransform Node::getParentToNodeAffineTransform() const {
  return affineFromMat4(getParentToNodeTransform());
}

Mat4 Node::getNodeToWorldTransform() const { return getNodeToParentTransform(nullptr); }

AffineTransform Node::getNodeToWorldAffineTransform() const {
  return affineFromMat4(getNodeToWorldTransform());
}

// Not cached: each call climbs to the root and inverts the product. To convert many points, fetch
// the matrix once.
Mat4 Node::getWorldToNodeTransform() const { return getNodeToWorldTransform().getInversed(); }

AffineTransform Node::getWorldToNodeAffineTransform() const {
  return affineFromMat4(getWorldToNodeTransform());
}

Vec2 Node::convertToNodeSpace(const Vec2& worldPoint) const {
  return getWorldToNodeTransform().transformPoint(worldPoint);
}

Vec2 Node::convertToWorldSpace(const Vec2& nodePoint) const {
  return getNodeToWorldTransform().transformPoint(nodePoint);
}

// The AR variants measure from the anchor instead of the node's origin: with an anchor at (50, 20)
// in points, the node-space point (60, 20) becomes (10, 0).
Vec2 Node::convertToNodeSpaceAR(const Vec2& worldPoint) const {
  return convertToNodeSpace(worldPoint) - _anchorPointInPoints;
}

Vec2 Node::convertToWorldSpaceAR(const Vec2& nodePoint) const {
  return convertToWorldSpace(nodePoint + _anchorPointInPoints);
}

Vec2 Node::convertTouchToNodeSpace(const Touch* touch) const {
  if (touch == nullptr) {
    log("Node::convertTouchToNodeSpace: the touch is null");
    return Vec2::ZERO;
  }
  return convertToNodeSpace(touch->getLocation());
}

Vec2 Node::convertTouchToNodeSpaceAR(const Touch* touch) const {
  if (touch == nullptr) {
    log("Node::convertTouchToNodeSpaceAR: the touch is null");
    return Vec2::ZERO;
  }
  return convertToNodeSpaceAR(touch->getLocation());
}

// --- Colour and opacity -------------------------------------------------------------------

uint8_t Node::inheritedOpacity() const {
  return _parent != nullptr && _parent->_cascadeOpacityEnabled ? _parent->_displayedOpacity : 255;
}

Color3B Node::inheritedColor() const {
  return _parent != nullptr && _parent->_cascadeColorEnabled ? _parent->_displayedColor
                                                             : Color3B::WHITE;
}

// The parent's view of what inheritedOpacity works out from the child's side. Both have to follow
// the same rule, or a child would change its look depending on which of them refreshed it last.
uint8_t Node::inheritedOpacityForChildren() const {
  return _cascadeOpacityEnabled ? _displayedOpacity : 255;
}

Color3B Node::inheritedColorForChildren() const {
  return _cascadeColorEnabled ? _displayedColor : Color3B::WHITE;
}

void Node::setOpacity(uint8_t opacity) {
  _realOpacity = opacity;
  updateDisplayedOpacity(inheritedOpacity());
}

// Starts from the real opacity each time, so rounding does not build up and a child regains its
// value when the parent does. A real 200 under a parent's 128 displays 25600 / 255 = 100. The
// recursion stops at a node that does not cascade.
void Node::updateDisplayedOpacity(uint8_t parentOpacity) {
  _displayedOpacity = multiplyChannel(_realOpacity, parentOpacity);
  updateColor();
  if (!_cascadeOpacityEnabled) return;
  for (Node* child : _children) child->updateDisplayedOpacity(_displayedOpacity);
}

void Node::setCascadeOpacityEnabled(bool enabled) {
  if (_cascadeOpacityEnabled == enabled) return;
  _cascadeOpacityEnabled = enabled;
  // Needed in both directions: when cascading is switched off the children receive 255 and stop
  // being dimmed.
  for (Node* child : _children) child->updateDisplayedOpacity(inheritedOpacityForChildren());
}

void Node::setColor(const Color3B& color) {
  _realColor = color;
  updateDisplayedColor(inheritedColor());
}

// Works like the opacity, channel by channel: a real red of 100 under a parent's 128 displays as
// 50, and a white parent changes nothing.
void Node::updateDisplayedColor(const Color3B& parentColor) {
  _displayedColor = Color3B(multiplyChannel(_realColor.r, parentColor.r),
                            multiplyChannel(_realColor.g, parentColor.g),
                            multiplyChannel(_realColor.b, parentColor.b));
  updateColor();
  if (!_cascadeColorEnabled) return;
  for (Node* child : _children) child->updateDisplayedColor(_displayedColor);
}

void Node::setCascadeColorEnabled(bool enabled) {
  if (_cascadeColorEnabled == enabled) return;
  _cascadeColorEnabled = enabled;
  for (Node* child : _children) child->updateDisplayedColor(inheritedColorForChildren());
}

// With applyChildren the mask reaches the whole subtree as it stands now; children attached later
// do not receive it.
void Node::setCameraMask(unsigned short mask, bool applyChildren) {
  _cameraMask = mask;
  if (!applyChildren) return;
  for (Node* child : _children) child->setCameraMask(mask, true);
}

// --- Life cycle ---------------------------------------------------------------------------

void Node::forEachChild(const Vector<Node*>& list, void (Node::*step)()) {
  // A step may remove siblings, so the parent is tested right before each call and not once for
  // the whole list.
  ChildSnapshot snapshot(list);
  for (Node* child : snapshot.nodes()) {
    if (child->_parent == this) (child->*step)();
  }
}

void Node::onEnter() {
  if (SceneGraphObserver* observer = SceneGraphObserver::installed()) observer->nodeEntering(this);
  // A true from the script ends the step here, so neither the children nor the running state are
  // touched. The other life-cycle steps do the same.
  if (ScriptEngineManager::sendNodeEventToScript(this, kNodeOnEnter)) return;
  _isTransitionFinished = false;
  // The children enter before this node is resumed and marked as running. onExit goes the other
  // way and stops this node before its children.
  propagateToChildren(&Node::onEnter);
  resume();
  _running = true;
  if (_componentContainer) _componentContainer->onEnter();
}

void Node::onEnterTransitionDidFinish() {
  if (ScriptEngineManager::sendNodeEventToScript(this, kNodeOnEnterTransitionDidFinish)) return;
  // attachChild reads this to decide whether a new child gets the second enter call at once.
  _isTransitionFinished = true;
  propagateToChildren(&Node::onEnterTransitionDidFinish);
}

void Node::onExitTransitionDidStart() {
  if (ScriptEngineManager::sendNodeEventToScript(this, kNodeOnExitTransitionDidStart)) return;
  propagateToChildren(&Node::onExitTransitionDidStart);
}

void Node::onExit() {
  if (SceneGraphObserver* observer = SceneGraphObserver::installed()) observer->nodeExiting(this);
  if (ScriptEngineManager::sendNodeEventToScript(this, kNodeOnExit)) return;
  pause();
  _running = false;
  if (_componentContainer) _componentContainer->onExit();
  propagateToChildren(&Node::onExit);
}

// Ends actions and scheduled callbacks in the whole subtree. A removal without cleanup leaves them
// merely paused by onExit, and resume in onEnter lets them go on when the node is added again.
void Node::cleanup() {
  if (ScriptEngineManager::sendNodeEventToScript(this, kNodeOnCleanup)) return;
  stopAllActions();
  unscheduleAllCallbacks();
  propagateToChildren(&Node::cleanup);
}

// --- Scheduling ---------------------------------------------------------------------------

void Node::setScheduler(Scheduler* scheduler) {
  if (scheduler == _scheduler) return;
  if (scheduler != nullptr) scheduler->retain();
  if (_scheduler != nullptr) {
    // Callbacks do not move to the new scheduler; those still wanted have to be scheduled again.
    _scheduler->unscheduleAllForTarget(this);
    _scheduler->release();
  }
  _scheduler = scheduler;
}

// Concerns this node alone; during an exit the children are paused by their own onExit.
void Node::pause() {
  if (_scheduler != nullptr) _scheduler->pauseTarget(this);
  if (_actionManager != nullptr) _actionManager->pauseTarget(this);
  EventDispatcher::pauseTargetInAllDispatchers(this);
}

void Node::resume() {
  if (_scheduler != nullptr) _scheduler->resumeTarget(this);
  if (_actionManager != nullptr) _actionManager->resumeTarget(this);
  EventDispatcher::resumeTargetInAllDispatchers(this);
}

void Node::scheduleUpdateWithPriority(int priority) {
  if (_scheduler == nullptr) {
    log("Node::scheduleUpdate: the node has no scheduler");
    return;
  }
  // A node that is not running is registered as paused and starts to receive updates once onEnter
  // resumes it. This lets an init method schedule the update before the node has a parent.
  _scheduler->scheduleUpdate(this, priority, !_running);
}

void Node::unscheduleUpdate() {
  if (_scheduler != nullptr) _scheduler->unscheduleUpdate(this);
}

void Node::schedule(const std::function<void(float)>& callback, float interval, unsigned repeat,
                    float delay, const std::string& key) {
  if (_scheduler == nullptr || !callback) {
    log("Node::schedule: %s", _scheduler == nullptr ? "the node has no scheduler" : "no callback");
    return;
  }
  _scheduler->schedule(callback, this, interval, repeat, delay, !_running, key);
}

void Node::scheduleOnce(const std::function<void(float)>& callback, float delay,
                        const std::string& key) {
  // No repeats and no interval: a single run after the delay.
  schedule(callback, 0.0f, 0, delay, key);
}

void Node::unschedule(const std::string& key) {
  if (_scheduler != nullptr) _scheduler->unschedule(key, this);
}

void Node::unscheduleAllCallbacks() {
  if (_scheduler != nullptr) _scheduler->unscheduleAllForTarget(this);
}

bool Node::isScheduled(const std::string& key) const {
  return _scheduler != nullptr && _scheduler->isScheduled(key, const_cast<Node*>(this));
}

// --- Events -------------------------------------------------------------------------------

void Node::setEventDispatcher(EventDispatcher* dispatcher) {
  if (dispatcher == _eventDispatcher) return;
  if (dispatcher != nullptr) dispatcher->retain();
  if (_eventDispatcher != nullptr) {
    // Only listeners in the old dispatcher go; those added for this node elsewhere stay.
    _eventDispatcher->removeEventListenersForTarget(this);
    _eventDispatcher->release();
  }
  _eventDispatcher = dispatcher;
}

// --- Actions -------------------------------------------------------------------------------

Action* Node::runAction(Action* action) {
  if (action == nullptr) {
    log("Node::runAction: the action is null");
    return nullptr;
  }
  if (_actionManager == nullptr) {
    log("Node::runAction: the node has no action manager");
    return nullptr;
  }
  // Starts paused on a node that is not running, as scheduled callbacks do. The result is null as
  // well when the manager does not take the action.
  return _actionManager->addAction(action, this, !_running) ? action : nullptr;
}

void Node::stopAction(Action* action) {
  if (_actionManager != nullptr && action != nullptr) _actionManager->removeAction(action);
}

void Node::stopActionByTag(int tag) {
  if (_actionManager != nullptr) _actionManager->removeActionByTag(tag, this);
}

void Node::stopAllActionsByTag(int tag) {
  if (_actionManager != nullptr) _actionManager->removeAllActionsByTag(tag, this);
}

void Node::stopActionsByFlags(unsigned int flags) {
  if (_actionManager != nullptr) _actionManager->removeActionsByFlags(flags, this);
}

void Node::stopAllActions() {
  if (_actionManager != nullptr) _actionManager->removeAllActionsFromTarget(this);
}

Action* Node::getActionByTag(int tag) const {
  return _actionManager != nullptr ? _actionManager->getActionByTag(tag, this) : nullptr;
}

ssize_t Node::getNumberOfRunningActions() const {
  return _actionManager != nullptr ? _actionManager->getNumberOfRunningActionsInTarget(this) : 0;
}

// Unlike the scheduler and the dispatcher, the manager cannot be set to null. Actions under the
// old manager are removed, not carried over.
void Node::setActionManager(ActionManager* actionManager) {
  if (actionManager == nullptr) {
    log("Node::setActionManager: the action manager is null");
    return;
  }
  if (actionManager == _actionManager) return;
  actionManager->retain();
  if (_actionManager != nullptr) {
    _actionManager->removeAllActionsFromTarget(this);
    _actionManager->release();
  }
  _actionManager = actionManager;
}

void Node::removeWatcher(NodeWatcher* watcher) {
  // The latest registration is the likeliest to go first.
  for (size_t i = _watchers.size(); i-- > 0;) {
    if (_watchers[i] == watcher) {
      // The last entry fills the gap, so the order is not kept. One call removes one registration,
      // even if the watcher was added twice.
      _watchers[i] = _watchers.back();
      _watchers.pop_back();
      return;
    }
  }
}

// --- Components ----------------------------------------------------------------------------

bool Node::addComponent(Component* component) {
  if (component == nullptr) {
    log("Node::addComponent: the component is null");
    return false;
  }
  // Made on first use, so a node without components carries only an empty pointer.
  if (!_componentContainer) _componentContainer = std::make_unique<ComponentContainer>(this);
  if (!_componentContainer->add(component)) return false;
  // Components get their time step from update, so the node has to be scheduled for it.
  scheduleUpdate();
  return true;
}

Component* Node::getComponent(const std::string& name) const {
  return _componentContainer ? _componentContainer->get(name) : nullptr;
}

bool Node::removeComponent(Component* component) {
  return _componentContainer && component != nullptr && _componentContainer->remove(component);
}

bool Node::removeComponent(const std::string& name) {
  return _componentContainer && _componentContainer->remove(name);
}

void Node::removeAllComponents() {
  if (_componentContainer) _componentContainer->removeAll();
}

void Node::update(float dt) {
  if (_componentContainer && !_componentContainer->isEmpty()) _componentContainer->visit(dt);
}

// --- Shader program -------------------------------------------------------------------------

GLProgram* Node::getGLProgram() const {
  return _glProgramState != nullptr ? _glProgramState->getGLProgram() : nullptr;
}

// Passing the program already in use keeps the present state object; null removes it.
void Node::setGLProgram(GLProgram* program) {
  if (program == nullptr) {
    setGLProgramState(nullptr);
  } else if (getGLProgram() != program) {
    setGLProgramState(GLProgramState::getOrCreateWithGLProgram(program));
  }
}

// Fills in a program only where there is none, so a state chosen earlier is kept. False means that
// the node still has none.
bool Node::ensureGLProgramState(const char* programName) {
  if (_glProgramState == nullptr) {
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(programName));
  }
  return _glProgramState != nullptr;
}

void Node::setGLProgramState(GLProgramState* programState) {
  if (programState == _glProgramState) return;
  // Taken before the old state is released. Null is allowed and leaves the node without a state,
  // so drawing code has to test for it.
  if (programState != nullptr) programState->retain();
  if (_glProgramState != nullptr) _glProgramState->release();
  _glProgramState = programState;
}

// --- Drawing ------------------------------------------------------------------------------

Renderer* Node::rendererOrDirectors(Renderer* given) {
  return given != nullptr ? given : Director::getInstance()->getRenderer();
}

void Node::draw(Renderer*, const Mat4&, uint32_t) {}

// Draws this node alone, outside a visit: the children are left out and the transform is worked
// out from the tree.
void Node::draw() {
  // Vertices built for another transform (the last visit's) must be built again.
  const Mat4 world = getNodeToWorldTransform();
  const uint32_t flags = world == _modelViewTransform ? 0u : uint32_t{FLAGS_TRANSFORM_DIRTY};
  draw(rendererOrDirectors(nullptr), world, flags);
}

// Gathers what has changed since the last visit and clears it, so each change is reported once.
// The parent's flags are passed on because a child that has not moved itself still lands elsewhere
// when an ancestor moves.
uint32_t Node::processParentFlags(uint32_t parentFlags) {
  uint32_t flags = parentFlags;
  if (_transformUpdated) flags |= FLAGS_TRANSFORM_DIRTY;
  if (_contentSizeDirty) flags |= FLAGS_CONTENT_SIZE_DIRTY;
  _transformUpdated = false;
  _contentSizeDirty = false;
  return flags;
}

void Node::visitChildrenAndSelf(Renderer* renderer, const Mat4& modelView, uint32_t flags) {
  ChildSnapshot snapshot(_children);
  const std::vector<Node*>& nodes = snapshot.nodes();
  size_t i = 0;
  // Relies on the list being sorted, since it stops at the first child that is not negative. With
  // z orders -2, -1, 0 and 3 the first two are visited, then this node draws, then the other two
  // follow.
  for (; i < nodes.size() && nodes[i]->_localZOrder < 0; ++i) {
    if (nodes[i]->_parent == this) nodes[i]->visit(renderer, modelView, flags);
  }
  draw(renderer, modelView, flags);
  // Continues from the same index. Children removed by an earlier visit or by the draw are passed
  // over through the parent test.
  for (; i < nodes.size(); ++i) {
    if (nodes[i]->_parent == this) nodes[i]->visit(renderer, modelView, flags);
  }
}

void Node::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
  // Leaves before the flags are read, so changes made while the node is hidden stay pending until
  // the first visit after it is shown.
  if (!_visible) return;
  renderer = rendererOrDirectors(renderer);
  uint32_t flags = processParentFlags(parentFlags);
  _modelViewTransform = parentTransform * getNodeToParentTransform();
  // As the leftmost factor the view transform acts last. The children receive the product as their
  // parent transform, so it reaches them as well.
  if (_hasViewTransform) _modelViewTransform = _viewTransform * _modelViewTransform;
  // Tested apart from _hasViewTransform, because taking the view away also changes where the node
  // is drawn.
  if (_viewTransformChanged) {
    flags |= FLAGS_TRANSFORM_DIRTY;
    _viewTransformChanged = false;
  }
  if (_beforeVisitCallback) _beforeVisitCallback(renderer);
  // Follows the callback, so children it adds or reorders are in place before the walk, which
  // needs a sorted list.
  sortAllChildren();
  visitChildrenAndSelf(renderer, _modelViewTransform, flags);
  if (_afterVisitCallback) _afterVisitCallback(renderer);
}

// The matrix is copied, so the pointer need not outlive the call. Null switches the view transform
// off.
void Node::setViewTransform(const Mat4* view) {
  _hasViewTransform = view != nullptr;
  if (view) _viewTransform = *view;
  _viewTransformChanged = true;
}

void Node::visit() {
  // A visit that begins in the middle of a tree gets no transform from above and has to work out
  // the parent's; a root starts from the identity.
  Mat4 parentTransform = _parent != nullptr ? _parent->getNodeToWorldTransform() : Mat4::IDENTITY;
  visit(nullptr, parentTransform, 0);
}

}  // namespace gale
