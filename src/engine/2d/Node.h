#pragma once

#include <sys/types.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/base/Vector.h"
#include "engine/math/AffineTransform.h"
#include "engine/math/Geometry.h"
#include "engine/math/Mat4.h"

namespace gale {

class Action;
class ActionManager;
class Component;
class ComponentContainer;
class EventDispatcher;
class GLProgram;
class GLProgramState;
class Node;
class Renderer;
class Scene;
class Scheduler;
class Touch;

// Something that keeps a plain pointer to a node without a reference (an action's target) and
// must forget it when the node is destroyed. A watcher registered n times is told n times.
class NodeWatcher {
 public:
  virtual void onWatchedNodeDestroyed(Node* node) = 0;

 protected:
  ~NodeWatcher() = default;
};

// A scene-graph node: a place in the tree, a 2D transform relative to its parent, a colour and an
// opacity, and the enter/exit life cycle that runs while it belongs to the running scene.
//
// Conventions: y axis up; angles in degrees, positive clockwise; the anchor point is normalised
// to the content size and defaults to (0, 0). Children are kept in order of arrival and sorted by
// local z order (ties keep arrival order) lazily: before a visit or on sortAllChildren().
//
// The node holds one reference on each child and on its user object. The script side is told
// when the node gains or loses a child, and its life-cycle members go through the script engine
// first so that script overrides run (see ScriptEngineManager::sendNodeEventToScript).
class Node : public Ref {
 public:
  static constexpr int INVALID_TAG = -1;

  // Dirty bits passed down a visit.
  enum : uint32_t {
    FLAGS_TRANSFORM_DIRTY = 1u << 0,
    FLAGS_CONTENT_SIZE_DIRTY = 1u << 1,
  };

  // A new, initialised, autoreleased node.
  static Node* create();
  // New nodes use this scheduler (the director sets it when it creates its own).
  static void setDefaultScheduler(Scheduler* scheduler);
  // New nodes use this event dispatcher (null: none until one is set).
  static void setDefaultEventDispatcher(EventDispatcher* dispatcher);
  // New nodes run their actions on this manager (the director sets its own).
  static void setDefaultActionManager(ActionManager* actionManager);

  Node();
  ~Node() override;
  virtual bool init() { return true; }
  virtual std::string getDescription() const;

  // --- Tree -------------------------------------------------------------------------------
  // addChild keeps the child's tag and name unless given; it refuses null, a child that already
  // has a parent, and the node itself or one of its ancestors (which would make a cycle).
  // The short forms go through the virtual (child, z, name) form, so a subclass's override of
  // that form sees every addition.
  void addChild(Node* child);
  void addChild(Node* child, int localZOrder);
  virtual void addChild(Node* child, int localZOrder, int tag);
  virtual void addChild(Node* child, int localZOrder, const std::string& name);
  // Adds `child` with the local z order of `reference` (a child of this node) just before it.
  virtual void insertChildBefore(Node* child, Node* reference);
  virtual Node* getChildByTag(int tag) const;
  virtual Node* getChildByName(const std::string& name) const;
  // Calls `callback` for each matching node until it returns true. `name` is a regular
  // expression (RE2 syntax, matched in linear time) against whole names; "a/b" walks down one
  // level per part; a leading "//" searches the whole subtree; ".." is refused. A part that
  // does not compile is logged once and nothing matches.
  virtual void enumerateChildren(const std::string& name,
                                 const std::function<bool(Node*)>& callback) const;
  Vector<Node*>& getChildren() { return _children; }
  const Vector<Node*>& getChildren() const { return _children; }
  ssize_t getChildrenCount() const { return static_cast<ssize_t>(_children.size()); }
  // Low-level link used by the tree operations; it does not move the node between child lists.
  // A parent that does not hold this node in one of its child lists is refused (the node would
  // keep a pointer that nothing keeps alive); null unlinks.
  virtual void setParent(Node* parent);
  Node* getParent() { return _parent; }
  const Node* getParent() const { return _parent; }
  // The node that holds this one as one of its parts with a reference of its own, whether or not
  // it is its child now (a multiplex's layers): out of its parent, the node belongs with its
  // keeper. Set and cleared by the keeper.
  Node* getKeeper() const { return _keeper; }
  void setKeeper(Node* keeper) { _keeper = keeper; }
  // Appends the nodes this one keeps (see getKeeper) that are not its children now.
  virtual void appendKeptParts(std::vector<Node*>* /*parts*/) const {}
  // The scene at the root of this node's tree, or null.
  Scene* getScene() const;

  virtual void removeFromParent();
  virtual void removeFromParentAndCleanup(bool cleanup);
  // Unknown children are ignored. With cleanup the child's schedules stop (recursively).
  virtual void removeChild(Node* child, bool cleanup = true);
  virtual void removeChildByTag(int tag, bool cleanup = true);
  virtual void removeChildByName(const std::string& name, bool cleanup = true);
  virtual void removeAllChildren();
  virtual void removeAllChildrenWithCleanup(bool cleanup);

  // --- Ordering ---------------------------------------------------------------------------
  // Through the parent: the node moves behind the siblings of the same z order.
  virtual void setLocalZOrder(int localZOrder);
  // Sets the value only, without telling the parent.
  virtual void _setLocalZOrder(int localZOrder);
  int getLocalZOrder() const { return _localZOrder; }
  virtual void setGlobalZOrder(float globalZOrder) { _globalZOrder = globalZOrder; }
  float getGlobalZOrder() const { return _globalZOrder; }
  virtual void reorderChild(Node* child, int localZOrder);
  virtual void sortAllChildren();
  // Counts the changes to the shape and the z orders of every node tree so far (parents set or
  // cleared, local z orders set), so a cache of draw order knows when to look again.
  static uint64_t getSceneGraphRevision();

  // --- Identity and user data -------------------------------------------------------------
  int getTag() const { return _tag; }
  virtual void setTag(int tag) { _tag = tag; }
  const std::string& getName() const { return _name; }
  virtual void setName(const std::string& name) { _name = name; }
  void* getUserData() const { return _userData; }
  virtual void setUserData(void* userData) { _userData = userData; }
  Ref* getUserObject() const { return _userObject; }
  // Retains the new object and releases the previous one.
  virtual void setUserObject(Ref* userObject);

  // --- Geometry ---------------------------------------------------------------------------
  virtual void setPosition(const Vec2& position);
  void setPosition(float x, float y);
  virtual const Vec2& getPosition() const;
  void getPosition(float* x, float* y) const;
  virtual void setPositionX(float x);
  virtual float getPositionX() const { return getPosition().x; }
  virtual void setPositionY(float y);
  virtual float getPositionY() const { return getPosition().y; }
  // The z coordinate is kept apart from the 2D position (vertex z).
  virtual void setPositionZ(float z);
  virtual float getPositionZ() const { return _positionZ; }
  // Position as a fraction of the parent's content size; used instead of the position until
  // setPosition is called again.
  virtual void setNormalizedPosition(const Vec2& position);
  virtual const Vec2& getNormalizedPosition() const { return _normalizedPosition; }

  virtual void setAnchorPoint(const Vec2& anchorPoint);
  virtual const Vec2& getAnchorPoint() const { return _anchorPoint; }
  virtual const Vec2& getAnchorPointInPoints() const { return _anchorPointInPoints; }
  virtual void setContentSize(const Size& contentSize);
  virtual const Size& getContentSize() const { return _contentSize; }
  // When set, the position places the node's origin and the anchor is only the pivot of
  // rotation, scale and skew; otherwise the position places the anchor.
  virtual void setIgnoreAnchorPointForPosition(bool ignore);
  virtual bool isIgnoreAnchorPointForPosition() const { return _ignoreAnchorPointForPosition; }

  virtual void setScale(float scale);
  void setScale(float scaleX, float scaleY);
  // The x scale (a node scaled unevenly has no single scale).
  virtual float getScale() const { return _scaleX; }
  virtual void setScaleX(float scaleX);
  virtual float getScaleX() const { return _scaleX; }
  virtual void setScaleY(float scaleY);
  virtual float getScaleY() const { return _scaleY; }
  virtual void setScaleZ(float scaleZ);
  virtual float getScaleZ() const { return _scaleZ; }
  // Degrees, positive clockwise. setRotation sets both rotation skews.
  virtual void setRotation(float degrees);
  virtual float getRotation() const { return _rotationSkewX; }
  // Rotation of the node's y axis (skew X) and x axis (skew Y), in degrees clockwise.
  virtual void setRotationSkewX(float degrees);
  virtual float getRotationSkewX() const { return _rotationSkewX; }
  virtual void setRotationSkewY(float degrees);
  virtual float getRotationSkewY() const { return _rotationSkewY; }
  // Shear angles in degrees: x' = x + tan(skewX) * y, y' = y + tan(skewY) * x.
  virtual void setSkewX(float degrees);
  virtual float getSkewX() const { return _skewX; }
  virtual void setSkewY(float degrees);
  virtual float getSkewY() const { return _skewY; }
  virtual void setVisible(bool visible) { _visible = visible; }
  virtual bool isVisible() const { return _visible; }

  // The content rectangle (0, 0, content size) in the parent's space.
  virtual Rect getBoundingBox() const;

  // --- Transforms -------------------------------------------------------------------------
  virtual const Mat4& getNodeToParentTransform() const;
  // Node space to the space of `ancestor` (the world when it is null or not an ancestor).
  Mat4 getNodeToParentTransform(Node* ancestor) const;
  virtual AffineTransform getNodeToParentAffineTransform() const;
  AffineTransform getNodeToParentAffineTransform(Node* ancestor) const;
  // Replaces the computed transform until a geometry property changes.
  virtual void setNodeToParentTransform(const Mat4& transform);
  virtual const Mat4& getParentToNodeTransform() const;
  virtual AffineTransform getParentToNodeAffineTransform() const;
  virtual Mat4 getNodeToWorldTransform() const;
  virtual AffineTransform getNodeToWorldAffineTransform() const;
  virtual Mat4 getWorldToNodeTransform() const;
  virtual AffineTransform getWorldToNodeAffineTransform() const;

  Vec2 convertToNodeSpace(const Vec2& worldPoint) const;
  Vec2 convertToWorldSpace(const Vec2& nodePoint) const;
  // The AR forms measure node points from the anchor point instead of the origin.
  Vec2 convertToNodeSpaceAR(const Vec2& worldPoint) const;
  Vec2 convertToWorldSpaceAR(const Vec2& nodePoint) const;
  // A null touch gives the zero point.
  Vec2 convertTouchToNodeSpace(const Touch* touch) const;
  Vec2 convertTouchToNodeSpaceAR(const Touch* touch) const;

  // --- Colour and opacity -----------------------------------------------------------------
  // The displayed values are this node's own ones multiplied by the parent's displayed ones
  // (over 255) when the parent cascades; a node's own cascade flag decides whether it passes its
  // displayed values on to its children.
  virtual uint8_t getOpacity() const { return _realOpacity; }
  virtual uint8_t getDisplayedOpacity() const { return _displayedOpacity; }
  virtual void setOpacity(uint8_t opacity);
  virtual void updateDisplayedOpacity(uint8_t parentOpacity);
  virtual bool isCascadeOpacityEnabled() const { return _cascadeOpacityEnabled; }
  virtual void setCascadeOpacityEnabled(bool enabled);
  virtual const Color3B& getColor() const { return _realColor; }
  virtual const Color3B& getDisplayedColor() const { return _displayedColor; }
  virtual void setColor(const Color3B& color);
  virtual void updateDisplayedColor(const Color3B& parentColor);
  virtual bool isCascadeColorEnabled() const { return _cascadeColorEnabled; }
  virtual void setCascadeColorEnabled(bool enabled);
  virtual void setOpacityModifyRGB(bool value) { _opacityModifyRGB = value; }
  virtual bool isOpacityModifyRGB() const { return _opacityModifyRGB; }

  // Which cameras draw the node; a bit set.
  unsigned short getCameraMask() const { return _cameraMask; }
  virtual void setCameraMask(unsigned short mask, bool applyChildren = true);
  virtual void markCullingDirty() { _cullingDirty = true; }

  // --- Life cycle -------------------------------------------------------------------------
  bool isRunning() const { return _running; }
  // Each of these first offers the event to the script engine; when a script override handles
  // it, the native work is left to the override (which reaches it through the binding).
  virtual void onEnter();
  virtual void onEnterTransitionDidFinish();
  virtual void onExitTransitionDidStart();
  virtual void onExit();
  // Stops the node's actions and schedules, recursively.
  virtual void cleanup();

  // --- Scheduling -------------------------------------------------------------------------
  Scheduler* getScheduler() const { return _scheduler; }
  // Moves to another scheduler; the schedules on the old one are dropped.
  virtual void setScheduler(Scheduler* scheduler);
  // Pauses and resumes this node's actions, schedules and scene-graph event listeners (in every
  // dispatcher); entering resumes them, exiting pauses them.
  virtual void pause();
  virtual void resume();
  // Updates the enabled components; subclasses that override it call it to keep them running.
  virtual void update(float dt);
  // Calls update(dt) every frame while the node runs.
  void scheduleUpdate() { scheduleUpdateWithPriority(0); }
  void scheduleUpdateWithPriority(int priority);
  void unscheduleUpdate();
  void schedule(const std::function<void(float)>& callback, float interval, unsigned repeat,
                float delay, const std::string& key);
  void scheduleOnce(const std::function<void(float)>& callback, float delay,
                    const std::string& key);
  void unschedule(const std::string& key);
  void unscheduleAllCallbacks();
  bool isScheduled(const std::string& key) const;

  // --- Events -----------------------------------------------------------------------------
  // The dispatcher that holds this node's scene-graph listeners (retained). Moving to another
  // one removes the node's listeners from the old one; the node's destruction removes them from
  // every dispatcher.
  EventDispatcher* getEventDispatcher() const { return _eventDispatcher; }
  virtual void setEventDispatcher(EventDispatcher* dispatcher);

  // --- Actions ----------------------------------------------------------------------------
  // A node runs its actions on its action manager (retained; new nodes take the default one).
  // Actions run while the node runs: a node that is not running gets its new actions paused,
  // onEnter resumes and onExit pauses them (with the schedules, see pause/resume), cleanup
  // stops them. runAction gives the action, or null when it was refused (a null action, no
  // manager, or an action that a manager already runs and that is not done).
  Action* runAction(Action* action);
  void stopAction(Action* action);
  void stopActionByTag(int tag);
  void stopAllActionsByTag(int tag);
  void stopActionsByFlags(unsigned int flags);
  void stopAllActions();
  Action* getActionByTag(int tag) const;
  ssize_t getNumberOfRunningActions() const;
  ActionManager* getActionManager() { return _actionManager; }
  const ActionManager* getActionManager() const { return _actionManager; }
  // Moves to another manager; the actions on the old one are stopped. Null is refused.
  virtual void setActionManager(ActionManager* actionManager);

  // Holders of plain pointers to this node (see NodeWatcher). Removing drops one registration.
  void addWatcher(NodeWatcher* watcher) { _watchers.push_back(watcher); }
  void removeWatcher(NodeWatcher* watcher);

  // --- Components --------------------------------------------------------------------------
  // The node's components (see Component): added under names of their own, told when the node
  // enters and exits, updated every frame from update() while they are enabled. Adding one
  // schedules the node's update. Null and a component of another node are refused with a log.
  bool addComponent(Component* component);
  Component* getComponent(const std::string& name) const;
  bool removeComponent(Component* component);
  bool removeComponent(const std::string& name);
  void removeAllComponents();
  // Null until the first component is added.
  ComponentContainer* getComponentContainer() const { return _componentContainer.get(); }

  // --- Shader program ---------------------------------------------------------------------
  // What a drawable draws with: its program state (retained), or none.
  GLProgram* getGLProgram() const;
  // The program's shared state (GLProgramState::getOrCreateWithGLProgram) unless the node's state
  // already has this program; null removes the state.
  virtual void setGLProgram(GLProgram* program);
  GLProgramState* getGLProgramState() const { return _glProgramState; }
  virtual void setGLProgramState(GLProgramState* programState);

  // --- Drawing ----------------------------------------------------------------------------
  // Adds the node's render commands to `renderer` (null: the director's); the base node draws
  // nothing. `transform` is the node-to-world (model-view) matrix; `flags` says what changed
  // since the last draw (FLAGS_...), so a drawable rebuilds its world-space vertices only then.
  virtual void draw(Renderer* renderer, const Mat4& transform, uint32_t flags);
  // Draws with the node's world transform into the director's renderer; the commands are drawn
  // with the next render (the next frame). Overrides of the full form run.
  void draw();
  // Visits the children with a negative z order, draws this node, then visits the others.
  // A null renderer is the director's.
  virtual void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
  // Visits under the parent's world transform; overrides of the full form run.
  void visit();
  // A transform put in front of the node's world transform whenever it is visited (the view of
  // a 2D camera that targets the node); null removes it.
  void setViewTransform(const Mat4* view);
  void setBeforeVisitCallback(const std::function<void(Renderer*)>& callback) {
    _beforeVisitCallback = callback;
  }
  const std::function<void(Renderer*)>& getBeforeVisitCallback() const {
    return _beforeVisitCallback;
  }
  void setAfterVisitCallback(const std::function<void(Renderer*)>& callback) {
    _afterVisitCallback = callback;
  }
  const std::function<void(Renderer*)>& getAfterVisitCallback() const {
    return _afterVisitCallback;
  }

 protected:
  // Whether `child` is in one of this node's child lists; nodes with more lists extend it.
  virtual bool holdsChild(const Node* child) const { return listHolds(_children, child); }
  static bool listHolds(const Vector<Node*>& list, const Node* child);
  // Checks a prospective child: not null, no parent yet, not this node nor an ancestor.
  bool canAdopt(const Node* child, const char* caller) const;
  // Puts `child` into `list` at `index` (or at the end) and links it: parent, z order, script
  // link, cascaded colour, and the enter steps when this node is running.
  void attachChild(Vector<Node*>& list, bool& reorderDirty, Node* child, int localZOrder,
                   size_t index = static_cast<size_t>(-1));
  // Runs the exit steps (and cleanup) for one child of `list` and unlinks it.
  void detachChild(Vector<Node*>& list, Node* child, bool cleanup);
  void detachAllChildren(Vector<Node*>& list, bool cleanup);
  static void sortNodes(Vector<Node*>& list);
  // Visits the (sorted) children around drawing this node.
  void visitChildrenAndSelf(Renderer* renderer, const Mat4& modelView, uint32_t flags);
  // Runs `step` on each child of a snapshot of `list` that is still this node's child.
  void forEachChild(const Vector<Node*>& list, void (Node::*step)());
  // Runs a life-cycle step on every child; nodes with more than one child list extend it.
  virtual void propagateToChildren(void (Node::*step)()) { forEachChild(_children, step); }
  // Hook for drawables that bake colour into vertices.
  virtual void updateColor() {}
  // The renderer a draw goes to: `given`, or the director's when it is null (a draw override
  // called from script with null).
  static Renderer* rendererOrDirectors(Renderer* given);
  // Drawables take their default program when first drawn (there is none before a GL context):
  // the state of the named default program unless the node has one already; false when there
  // is none.
  bool ensureGLProgramState(const char* programName);
  // What this node receives from its parent, and what it passes to its children.
  uint8_t inheritedOpacity() const;
  Color3B inheritedColor() const;
  uint8_t inheritedOpacityForChildren() const;
  Color3B inheritedColorForChildren() const;
  // The flags for this node's subtree in a visit; clears the node's own dirty bits.
  uint32_t processParentFlags(uint32_t parentFlags);
  void markTransformDirty();

  Node* _parent = nullptr;
  Node* _keeper = nullptr;
  Vector<Node*> _children;
  bool _reorderChildDirty = false;
  int _localZOrder = 0;
  float _globalZOrder = 0.0f;
  int _tag = INVALID_TAG;
  std::string _name;
  void* _userData = nullptr;
  Ref* _userObject = nullptr;

  mutable Vec2 _position;
  float _positionZ = 0.0f;
  Vec2 _normalizedPosition;
  bool _usingNormalizedPosition = false;
  Vec2 _anchorPoint;
  Vec2 _anchorPointInPoints;
  Size _contentSize;
  bool _ignoreAnchorPointForPosition = false;
  float _scaleX = 1.0f;
  float _scaleY = 1.0f;
  float _scaleZ = 1.0f;
  float _rotationSkewX = 0.0f;
  float _rotationSkewY = 0.0f;
  float _skewX = 0.0f;
  float _skewY = 0.0f;
  bool _visible = true;

  mutable Mat4 _transform;
  mutable Mat4 _inverse;
  mutable bool _transformDirty = true;
  mutable bool _inverseDirty = true;
  bool _transformUpdated = true;
  bool _contentSizeDirty = true;
  // The model-view matrix of the last visit, for drawables.
  Mat4 _modelViewTransform;
  Mat4 _viewTransform;
  bool _hasViewTransform = false;
  bool _viewTransformChanged = false;

  uint8_t _realOpacity = 255;
  uint8_t _displayedOpacity = 255;
  Color3B _realColor = Color3B::WHITE;
  Color3B _displayedColor = Color3B::WHITE;
  bool _cascadeOpacityEnabled = false;
  bool _cascadeColorEnabled = false;
  bool _opacityModifyRGB = false;

  unsigned short _cameraMask = 1;
  bool _cullingDirty = true;

  bool _running = false;
  bool _isTransitionFinished = false;

  Scheduler* _scheduler = nullptr;
  EventDispatcher* _eventDispatcher = nullptr;
  ActionManager* _actionManager = nullptr;
  std::vector<NodeWatcher*> _watchers;

  GLProgramState* _glProgramState = nullptr;
  std::unique_ptr<ComponentContainer> _componentContainer;

  std::function<void(Renderer*)> _beforeVisitCallback;
  std::function<void(Renderer*)> _afterVisitCallback;
};

}  // namespace gale
