#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/base/Vector.h"
#include "engine/math/Geometry.h"
#include "engine/math/Mat4.h"

namespace gale {

class ActionManager;
class EventCustom;
class EventDispatcher;
class GLView;
class Node;
class Renderer;
class Scene;
class Scheduler;
class StatsOverlay;
class TextureCache;

// The three matrix stacks of the director. The numbering crosses to script.
enum class MATRIX_STACK_TYPE : int {
  MATRIX_STACK_MODELVIEW = 0,
  MATRIX_STACK_PROJECTION = 1,
  MATRIX_STACK_TEXTURE = 2,
};

// Runs the game: the frame loop, the scene stack, the clock and the services every node uses
// (the scheduler and the event dispatcher). One instance per process (getInstance).
//
// One frame (mainLoop):
//   1. a pending restart replaces the frame (see restart()); an end() asked for before or during
//      the restart then takes effect as in step 8;
//   2. the log lines other threads queued since the previous frame are written (also when paused
//      or stopped); delta time: the fixed step when one is set, else the time since the previous
//      frame (0 for the first frame after start, startAnimation and resume);
//   3. unless paused: EVENT_BEFORE_UPDATE, the running DirectorTimers count the frame's time
//      (scaled by the installed scheduler's time scale), scheduler update (per-frame updates,
//      timers, then the functions posted with performFunctionInGaleThread), then the functions
//      other threads handed over through MainThread (whichever scheduler is installed),
//      EVENT_AFTER_UPDATE;
//   4. the renderer starts the frame and the window is cleared with the clear colour (when the
//      view has a GL context and its framebuffer an area; otherwise the frame draws nothing);
//   5. scene changes asked for since the last frame take effect (see "Scene stack");
//   6. the running scene is rendered (its visit queues commands, the renderer draws them; see
//      GLView::renderScene), EVENT_AFTER_VISIT, the notification node is visited and rendered,
//      EVENT_AFTER_DRAW; the frame counter advances; the frame-drawn callback runs; the
//      renderer's after-frame work runs (Renderer::queueAfterFrame); the view swaps its buffers;
//   7. the current autorelease pool is cleared;
//   8. when end() was called, the director ends now: the view is closed, isEnded() turns true and
//      later mainLoop calls do nothing.
// A stopped director (stopAnimation) skips steps 2 to 7 but still honours end() and restart().
//
// Scene stack: runWithScene, pushScene, replaceScene, popScene, popToRootScene and
// popToSceneStackLevel change the stack at once, but the running scene follows the top of the
// stack only at the next frame (step 5): getRunningScene() is null until the first frame after
// runWithScene. At the switch the outgoing scene exits (onExitTransitionDidStart, onExit) and is
// cleaned up when it has left the stack (replace, pop), not when it was covered by a push; then
// the incoming scene enters (onEnter, onEnterTransitionDidFinish). Popping the last scene ends
// the director, as end() does.
//
// Bad arguments (null scenes, unknown enumeration values, non-finite numbers) are logged and
// ignored.
class Director : public Ref {
 public:
  // Names of the custom events the director dispatches on its event dispatcher.
  static const char* const EVENT_BEFORE_UPDATE;
  static const char* const EVENT_AFTER_UPDATE;
  static const char* const EVENT_AFTER_VISIT;
  static const char* const EVENT_AFTER_DRAW;
  static const char* const EVENT_RESET;

  // The numbering crosses to script.
  enum class Projection : int {
    ORTHOGRAPHIC_2D = 0,  // orthographic over the window size, origin bottom left
    PERSPECTIVE_3D = 1,   // 60 degree perspective whose z = 0 plane shows the window size
    CUSTOM = 2,           // the projection stack is left to the caller
    DEFAULT = PERSPECTIVE_3D,
  };

  static constexpr float kDefaultAnimationInterval = 1.0f / 60.0f;
  // Deeper pushes are refused, so a runaway script cannot exhaust memory.
  static constexpr std::size_t kMaxMatrixStackDepth = 1024;

  // The director, created (with its scheduler and event dispatcher) on first use.
  static Director* getInstance();
  // The director, or null when there is none; never makes one.
  static Director* existingInstance();
  // Resets the director (scenes exit and are cleaned up, schedules and listeners removed),
  // releases its services and view and drops the instance; the next getInstance makes a new one.
  static void destroyInstance();

  // Makes the director's services and default state; later calls change nothing. True.
  bool init();
  // True while animation runs (between startAnimation and stopAnimation).
  bool isValid() const { return !_invalid; }

  // --- Scene stack --------------------------------------------------------------------------
  // Only when the stack is empty; otherwise logged (use replaceScene).
  void runWithScene(Scene* scene);
  void pushScene(Scene* scene);
  // With an empty stack the same as runWithScene.
  void replaceScene(Scene* scene);
  void popScene();
  void popToRootScene() { popToSceneStackLevel(1); }
  // Pops until `level` scenes are left; level 0 ends the director, a level at or above the
  // stack size changes nothing, a negative level is refused.
  void popToSceneStackLevel(int level);
  Scene* getRunningScene() const { return _runningScene; }
  std::size_t getSceneStackSize() const { return _scenesStack.size(); }
  // True for a scene of the stack: running, about to run, or covered by a pushed one.
  bool holdsScene(Scene* scene) const { return scene != nullptr && _scenesStack.contains(scene); }
  // True when the last scene change removed the outgoing scene (replace, pop).
  bool isSendCleanupToScene() const { return _sendCleanupToScene; }

  // --- Loop ---------------------------------------------------------------------------------
  // A call from inside a running frame (a callback calling mainLoop) is refused with a log.
  void mainLoop();
  // One frame without the restart, pool and end steps (steps 2 to 6).
  void drawScene();
  // Between frames (the application loop, when its wait ends): writes the queued log lines and
  // runs the functions posted with Scheduler::performFunctionInGaleThreadPromptly and
  // MainThread::postPromptly that are waiting, as the next frame's update would have, so a worker's
  // result reaches the game without waiting for that frame. Does nothing inside a frame, or when
  // the next frame would not update the scheduler (paused, stopped, ending, restarting).
  void runPromptFunctions();
  // Called after each frame is drawn, before the buffers are swapped, with the frame count (as
  // getTotalFrames() gives it then). Kept across restarts. Empty: none.
  void setFrameDrawnCallback(std::function<void(uint32_t frame)> callback) {
    _frameDrawnCallback = std::move(callback);
  }
  // The director ends after the current frame (or, between frames, after the next one).
  void end();
  bool isPurgeDirectorInNextLoop() const { return _endPending; }
  bool isEnded() const { return _ended; }
  // Deferred to the next mainLoop, which instead of a frame: dispatches EVENT_RESET; resets the
  // director (running scene exits and is cleaned up, stack emptied, the actions of every action
  // manager, every schedule and function posted to the scheduler, every event listener removed
  // (functions handed over through MainThread stay), pause, matrix stacks and
  // frame count reset;
  // the view, animation interval and fixed step stay); then sends the script engine the restart
  // event (kScriptRestartEvent) once.
  void restart();
  bool isRestartPending() const { return _restartPending; }
  // Resets of any director so far (restarts, purges): work begun before one can tell it is stale.
  static uint64_t resetCount();
  // A paused director keeps drawing but does not update the scheduler.
  void pause();
  void resume();
  bool isPaused() const { return _paused; }
  void stopAnimation();
  void startAnimation();
  // Refuses values that are not finite and positive.
  void setAnimationInterval(float interval);
  float getAnimationInterval() const { return _animationInterval; }
  // A fixed step makes every frame's delta time exactly `dt` (for deterministic runs); 0 goes
  // back to the clock. Negative or non-finite values are refused.
  void setFixedDeltaTime(float dt);
  float getFixedDeltaTime() const { return _fixedDeltaTime; }
  float getDeltaTime() const { return _deltaTime; }
  // Frames per second measured over the last half second of frames.
  float getFrameRate() const { return _frameRate; }
  // Seconds the last frame's work took.
  float getSecondsPerFrame() const { return _secondsPerFrame; }
  uint32_t getTotalFrames() const { return _totalFrames; }
  void setNextDeltaTimeZero(bool next) { _nextDeltaTimeZero = next; }
  bool isNextDeltaTimeZero() const { return _nextDeltaTimeZero; }
  // Drops what the caches keep that nothing else uses and can be made again: sprite frames and
  // textures no node (nor script object of their own) holds, the glyph pages dead font atlases
  // left for new ones (atlases themselves go with their last label), and the file utilities'
  // found paths. Used ones stay.
  void purgeCachedData();

  // --- Display ------------------------------------------------------------------------------
  // The statistics overlay: after the scene, in the bottom-left corner of the visible area,
  // frames per second (averaged), the draw calls and vertices the renderer issued in the last
  // frame (the overlay's own not counted) and the seconds the frame's work took, refreshed
  // about twice a second; scaled with the content scale. Off by default.
  void setDisplayStats(bool display) { _displayStats = display; }
  bool isDisplayStats() const { return _displayStats; }
  void setCullingEnabled(bool enabled) { _cullingEnabled = enabled; }
  bool isCullingEnabled() const { return _cullingEnabled; }
  // Refuses values that are not finite and positive.
  void setContentScaleFactor(float scaleFactor);
  float getContentScaleFactor() const { return _contentScaleFactor; }
  // The design size in points: the view's design resolution when set, else the view's frame size
  // when the view was installed, else 405x720.
  Size getWinSize() const;
  Size getWinSizeInPixels() const;
  Size getVisibleSize() const;
  Vec2 getVisibleOrigin() const;
  Rect getSafeAreaRect() const;
  // Between UI coordinates (origin top left, y down) and GL coordinates (origin bottom left,
  // y up), both in points of the design size.
  Vec2 convertToGL(const Vec2& uiPoint) const;
  Vec2 convertToUI(const Vec2& glPoint) const;
  // Distance of the eye from the z = 0 plane in the 3D projection.
  float getZEye() const;

  // --- GL state -----------------------------------------------------------------------------
  void setProjection(Projection projection);
  Projection getProjection() const { return _projection; }
  // The view's viewport over the whole design size (when the view has a GL context).
  void setViewport();
  void setDepthTest(bool on);
  bool isDepthTest() const { return _depthTest; }
  void setAlphaBlending(bool on);
  bool isAlphaBlending() const { return _alphaBlending; }
  void setClearColor(const Color4F& color);
  const Color4F& getClearColor() const { return _clearColor; }
  // Clear colour, display flags and projection back to their defaults, then the GL defaults.
  void setDefaultValues();
  // Alpha blending on, depth test off, the current projection reapplied.
  void setGLDefaultValues();

  // --- Matrix stacks (each starts at identity and never loses its last level) ---------------
  void pushMatrix(MATRIX_STACK_TYPE type);
  // Pushes a new level holding `matrix`.
  void pushMatrix(MATRIX_STACK_TYPE type, const Mat4& matrix);
  void popMatrix(MATRIX_STACK_TYPE type);
  void loadIdentityMatrix(MATRIX_STACK_TYPE type);
  void loadMatrix(MATRIX_STACK_TYPE type, const Mat4& matrix);
  // top = top * matrix.
  void multiplyMatrix(MATRIX_STACK_TYPE type, const Mat4& matrix);
  // The top of the stack (identity for an unknown type).
  Mat4 getMatrix(MATRIX_STACK_TYPE type) const;
  std::size_t getMatrixStackDepth(MATRIX_STACK_TYPE type) const;
  void resetMatrixStack();

  // --- Services -----------------------------------------------------------------------------
  // The renderer every visit draws with (owned by the director; never null after init()).
  Renderer* getRenderer() const { return _renderer; }
  Scheduler* getScheduler() const { return _scheduler; }
  // New nodes take this scheduler (and the DirectorTimers its time scale). Null is refused.
  void setScheduler(Scheduler* scheduler);
  EventDispatcher* getEventDispatcher() const { return _eventDispatcher; }
  // Null is refused.
  void setEventDispatcher(EventDispatcher* dispatcher);
  GLView* getOpenGLView() const { return _openGLView; }
  // Retains the view (null: run without one) and applies the projection and GL defaults; a view
  // with a GL context offers the default programs, built at first use
  // (GLProgramCache::loadDefaultGLPrograms).
  void setOpenGLView(GLView* view);
  // A node visited after the running scene, outside the scene stack (null: none).
  Node* getNotificationNode() const { return _notificationNode; }
  void setNotificationNode(Node* node);
  // The manager that runs the nodes' actions, updated every frame before any other per-frame
  // update (Scheduler::kPrioritySystem).
  ActionManager* getActionManager() const { return _actionManager; }
  // Replaces it (new nodes take the new one; nodes made before keep theirs). Null is refused.
  void setActionManager(ActionManager* actionManager);
  // The shared texture cache, made with the director and ended (its loader stopped, its
  // textures released) when the director is purged.
  TextureCache* getTextureCache() const { return _textureCache; }

 private:
  Director();
  ~Director() override;

  std::vector<Mat4>* stackFor(MATRIX_STACK_TYPE type, const char* caller);
  const std::vector<Mat4>* stackFor(MATRIX_STACK_TYPE type, const char* caller) const;
  void calculateDeltaTime();
  void updateFrameRate(float dt);
  void drawStats();
  void dispatchDirectorEvent(EventCustom* event);
  void setNextScene();
  // Starts the renderer's frame and clears the window; false when nothing can be drawn.
  bool beginFrameDrawing();
  void finishEnd();
  void performRestart();
  // Everything restart and destroyInstance take down: scenes, schedules, listeners, state.
  void reset();
  void purge();

  bool _initialized = false;
  bool _inFrame = false;  // a frame or a restart is running; nested frames are refused
  Renderer* _renderer = nullptr;
  std::function<void(uint32_t)> _frameDrawnCallback;
  Scheduler* _scheduler = nullptr;
  EventDispatcher* _eventDispatcher = nullptr;
  ActionManager* _actionManager = nullptr;
  TextureCache* _textureCache = nullptr;
  GLView* _openGLView = nullptr;
  Size _viewFrameSize;  // the view's frame size when it was installed
  Node* _notificationNode = nullptr;

  Scene* _runningScene = nullptr;
  Vector<Scene*> _scenesStack;
  bool _sendCleanupToScene = false;

  EventCustom* _eventBeforeUpdate = nullptr;
  EventCustom* _eventAfterUpdate = nullptr;
  EventCustom* _eventAfterVisit = nullptr;
  EventCustom* _eventAfterDraw = nullptr;
  EventCustom* _eventReset = nullptr;

  bool _invalid = false;
  bool _paused = false;
  bool _endPending = false;
  bool _ended = false;
  bool _restartPending = false;
  bool _nextDeltaTimeZero = true;
  float _animationInterval = kDefaultAnimationInterval;
  float _fixedDeltaTime = 0.0f;
  float _deltaTime = 0.0f;
  float _frameRate = 0.0f;
  float _secondsPerFrame = 0.0f;
  float _frameRateSeconds = 0.0f;
  unsigned _frameRateFrames = 0;
  uint32_t _totalFrames = 0;
  std::chrono::steady_clock::time_point _lastUpdate;

  bool _displayStats = false;
  StatsOverlay* _statsOverlay = nullptr;  // made when first shown
  float _statsAge = 0.0f;                 // seconds since the overlay's figures were set
  bool _cullingEnabled = true;
  float _contentScaleFactor = 1.0f;
  Projection _projection = Projection::DEFAULT;
  bool _depthTest = false;
  bool _alphaBlending = true;
  Color4F _clearColor = Color4F(0.0f, 0.0f, 0.0f, 1.0f);

  std::vector<Mat4> _modelViewStack;
  std::vector<Mat4> _projectionStack;
  std::vector<Mat4> _textureStack;
};

}  // namespace gale
