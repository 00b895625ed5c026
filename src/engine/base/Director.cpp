/*
 * Drives the game frame by frame and holds the services it needs: scheduler, dispatcher, action
 * manager, renderer, textures and view. Each mainLoop turn either performs a pending restart or
 * draws a frame, then empties the autorelease pool and carries out a pending end. Within a frame
 * the order is update, scene swap, scene rendering, notification node, statistics, buffer swap.
 * Scene calls only change the stack, and end and restart only set flags, so a callback can make
 * them while its own scene is still running. The matrix stacks and the projection follow the
 * view's size.
 */
#include "engine/base/Director.h"

#include <GL/glew.h>

#include <cmath>

#include "engine/2d/FontAtlas.h"
#include "engine/2d/MenuItem.h"
#include "engine/2d/Node.h"
#include "engine/2d/Scene.h"
#include "engine/2d/SceneGraphObserver.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/2d/StatsOverlay.h"
#include "engine/actions/ActionManager.h"
#include "engine/audio/AudioDevice.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/DesignSize.h"
#include "engine/base/DirectorTimer.h"
#include "engine/base/EventCustom.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/Log.h"
#include "engine/base/MainThread.h"
#include "engine/base/Scheduler.h"
#include "engine/base/ScriptSupport.h"
#include "engine/math/Vec3.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/GLView.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/GLProgramStateCache.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/TextureCache.h"

namespace gale {

const char* const Director::EVENT_BEFORE_UPDATE = "director_before_update";
const char* const Director::EVENT_AFTER_UPDATE = "director_after_update";
const char* const Director::EVENT_AFTER_VISIT = "director_after_visit";
const char* const Director::EVENT_AFTER_DRAW = "director_after_draw";
const char* const Director::EVENT_RESET = "director_reset";

namespace {

Director* s_director = nullptr;
// Shared by successive directors, so the count goes on rising when one is destroyed and another
// made.
uint64_t s_resets = 0;

bool positiveFinite(float value) { return std::isfinite(value) && value > 0.0f; }

// tan(30 degrees) * 2: the eye at height / this sees exactly `height` through a 60 degree field.
constexpr float kZEyeDivisor = 1.1547005383792515f;

}  // namespace

Director* Director::getInstance() {
  if (s_director == nullptr) {
    // Stored before init runs, so code reached from init that asks for the instance gets this one
    // instead of making another.
    s_director = new Director();
    s_director->init();
  }
  return s_director;
}

Director* Director::existingInstance() { return s_director; }

void Director::destroyInstance() {
  Director* director = s_director;
  if (director == nullptr) return;
  // Cleared before purge: from here existingInstance answers null, and purge takes the null
  // pointer as leave to withdraw the defaults given to Node.
  s_director = nullptr;
  director->purge();
  director->release();
}

Director::Director() = default;

Director::~Director() {
  // purge() normally ran already (destroyInstance); a director released otherwise still gives
  // back what it holds.
  purge();
}

bool Director::init() {
  if (_initialized) return true;
  _initialized = true;
  _renderer = new Renderer();
  _scheduler = new Scheduler();
  _eventDispatcher = new EventDispatcher();
  _actionManager = new ActionManager();
  // The action manager is stepped by the scheduler, not by the loop itself. Whoever replaces or
  // releases either of the two must therefore unschedule it first.
  _scheduler->scheduleUpdate(_actionManager, Scheduler::kPrioritySystem, false);
  _textureCache = new TextureCache();
  _eventBeforeUpdate = new EventCustom(EVENT_BEFORE_UPDATE);
  _eventAfterUpdate = new EventCustom(EVENT_AFTER_UPDATE);
  _eventAfterVisit = new EventCustom(EVENT_AFTER_VISIT);
  _eventAfterDraw = new EventCustom(EVENT_AFTER_DRAW);
  _eventReset = new EventCustom(EVENT_RESET);
  // Gives each stack its base level. It has to precede setDefaultValues, whose setProjection
  // writes to the top of two stacks.
  resetMatrixStack();
  Node::setDefaultScheduler(_scheduler);
  Node::setDefaultEventDispatcher(_eventDispatcher);
  Node::setDefaultActionManager(_actionManager);
  // The function captures this director, so purge has to take it out again before the object goes.
  setDesignSizeProvider([this] { return getWinSize(); });
  _lastUpdate = std::chrono::steady_clock::now();
  setDefaultValues();
  return true;
}

// --- Scene stack -------------------------------------------------------------------------------

namespace {
// Called just before the stack takes or drops its hold on a scene, while the pointer is still good
// for the observer to look at.
void sceneHoldChanging(Scene* scene) {
  if (SceneGraphObserver* observer = SceneGraphObserver::installed())
    observer->sceneHoldChanging(scene);
}
}  // namespace

void Director::runWithScene(Scene* scene) {
  if (scene == nullptr) {
    log("Director::runWithScene: the scene is null");
    return;
  }
  if (!_scenesStack.empty() || _runningScene != nullptr) {
    log("Director::runWithScene: a scene already runs; use replaceScene");
    return;
  }
  // The scene is not entered here; setNextScene does that in the next frame, after the update.
  pushScene(scene);
  startAnimation();
}

void Director::pushScene(Scene* scene) {
  if (scene == nullptr) {
    log("Director::pushScene: the scene is null");
    return;
  }
  _sendCleanupToScene = false;
  sceneHoldChanging(scene);
  // The scene underneath stays in the stack, which is how setNextScene knows to exit it without
  // cleaning it up.
  _scenesStack.pushBack(scene);
}

void Director::replaceScene(Scene* scene) {
  if (scene == nullptr) {
    log("Director::replaceScene: the scene is null");
    return;
  }
  if (_scenesStack.empty()) {
    runWithScene(scene);
    return;
  }
  _sendCleanupToScene = true;
  sceneHoldChanging(_scenesStack.back());
  sceneHoldChanging(scene);
  // Only the top entry changes. A running scene also has the reference taken in setNextScene, so
  // it lives on until the frame boundary takes it down.
  _scenesStack.replace(_scenesStack.size() - 1, scene);
}

void Director::popScene() {
  if (_scenesStack.empty()) {
    log("Director::popScene: no scene to pop");
    return;
  }
  // The level is the number of scenes to keep: with three scenes this passes 2 and drops one; with
  // a single scene it passes 0, which also ends the director.
  popToSceneStackLevel(static_cast<int>(_scenesStack.size()) - 1);
}

void Director::popToSceneStackLevel(int level) {
  if (level < 0) {
    log("Director::popToSceneStackLevel: refused level %d", level);
    return;
  }
  // Nothing lies above the level, so nothing changes: level 2 with two scenes returns here, and so
  // does level 0 with an empty stack, without asking for the end.
  if (static_cast<std::size_t>(level) >= _scenesStack.size()) return;
  _sendCleanupToScene = true;
  while (_scenesStack.size() > static_cast<std::size_t>(level)) {
    Scene* top = _scenesStack.back();
    // The running scene is taken down at the frame boundary; covered scenes never run again.
    if (top != _runningScene) {
      if (top->isRunning()) top->onExit();
      top->cleanup();
    }
    sceneHoldChanging(top);
    _scenesStack.popBack();
  }
  if (level == 0) end();
}

// Makes the top of the stack the running scene, and is where scenes are entered. With A running
// and B pushed, A exits but keeps its state because the stack still contains it. When B is popped,
// B exits and is cleaned up, and A is entered again.
void Director::setNextScene() {
  Scene* next = _scenesStack.back();
  if (next == _runningScene) return;
  Scene* outgoing = _runningScene;
  // Empty during the exit callbacks, so that popToSceneStackLevel or reset called from one of them
  // does not take the outgoing scene for the running one.
  _runningScene = nullptr;
  if (outgoing != nullptr) {
    if (outgoing->isRunning()) {
      outgoing->onExitTransitionDidStart();
      outgoing->onExit();
    }
    if (!_scenesStack.contains(outgoing)) outgoing->cleanup();
    // Gives back the reference taken when the scene was entered. It comes last because after a pop
    // or replace it may be the one keeping the scene alive.
    outgoing->release();
  }
  _runningScene = next;
  if (next != nullptr) {
    next->retain();
    next->onEnter();
    next->onEnterTransitionDidFinish();
  }
}

// --- Loop --------------------------------------------------------------------------------------

void Director::mainLoop() {
  if (_ended || !_initialized) return;
  // A callback that pumps the loop would otherwise start a second frame inside the first, on
  // half-updated state.
  if (_inFrame) {
    log("Director::mainLoop: refused inside a frame");
    return;
  }
  // Other threads' lines of the previous frame come first, also when no frame is drawn.
  writeQueuedLogLines();
  // A restart takes a whole turn and draws nothing. It is handled before the stopped check, so it
  // works after stopAnimation too.
  if (_restartPending) {
    _restartPending = false;
    // Marks the teardown as a frame, so that exit and cleanup callbacks cannot start drawing.
    _inFrame = true;
    performRestart();
    _inFrame = false;
    PoolManager::getInstance()->getCurrentPool()->clear();
    if (_endPending) finishEnd();
    return;
  }
  if (!_invalid) {
    drawScene();
    PoolManager::getInstance()->getCurrentPool()->clear();
  }
  // Outside the stopped check, so a director that is not animating can still end.
  if (_endPending) finishEnd();
}

void Director::runPromptFunctions() {
  if (!_initialized || _ended || _inFrame || _invalid || _paused || _restartPending || _endPending)
    return;
  writeQueuedLogLines();
  Scheduler* scheduler = _scheduler;
  // Held because one of the functions may call setScheduler, which releases the old scheduler.
  scheduler->retain();
  scheduler->runPromptFunctions();
  scheduler->release();
  MainThread::runPrompt();
}

void Director::drawScene() {
  if (!_initialized) return;
  if (_inFrame) {
    log("Director::drawScene: refused inside a frame");
    return;
  }
  _inFrame = true;
  writeQueuedLogLines();
  // The measurement runs until after the buffer swap, so time spent waiting in the swap counts as
  // part of the frame.
  const auto workStart = std::chrono::steady_clock::now();
  calculateDeltaTime();
  // With a fixed step the sound output's stand-in follows the game's clock, not the wall's.
  if (_fixedDeltaTime > 0.0f) AudioDevice::advanceStandIn(_deltaTime);
  // Held for the frame: a callback may install another scheduler or dispatcher.
  Scheduler* scheduler = _scheduler;
  scheduler->retain();
  // A paused director still swaps scenes and draws. It leaves out the update events, the
  // countdowns, the scheduler and the functions posted by other threads, which wait for resume.
  if (!_paused) {
    dispatchDirectorEvent(_eventBeforeUpdate);
    // The host's countdowns count the game's time here, on no scheduler: whatever a script
    // installs, pauses or unschedules, only the time scale of the installed scheduler counts.
    DirectorTimer::tickAll(_deltaTime * _scheduler->getTimeScale());
    scheduler->update(_deltaTime);
    // What other threads handed over, whichever scheduler is installed now.
    MainThread::runPosted();
    dispatchDirectorEvent(_eventAfterUpdate);
  }
  scheduler->release();

  // Without a drawable view the frame goes on: scenes are still entered and visited, and only the
  // statistics and the frame callback are left out.
  const bool drawing = beginFrameDrawing();
  // After the update, so a scene pushed or replaced by a callback of this frame is already the one
  // rendered below.
  setNextScene();

  // Scenes work on a copy of the top level; the matching popMatrix near the end restores the depth
  // for the next frame.
  pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
  if (_runningScene != nullptr) {
    if (_openGLView != nullptr) {
      _openGLView->renderScene(_runningScene, _renderer);
    } else {
      // With no view to supply a camera, the projection on top of the stack is used directly.
      const Mat4 projection = getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
      _runningScene->render(_renderer, Mat4::IDENTITY, &projection);
    }
  }
  dispatchDirectorEvent(_eventAfterVisit);
  if (_notificationNode != nullptr) {
    // Visited after the scene so that it lies on top. The scene's commands were already rendered,
    // hence the separate render call.
    _notificationNode->visit(_renderer, Mat4::IDENTITY, 0);
    _renderer->render();
  }
  dispatchDirectorEvent(_eventAfterDraw);
  // The counters stop before the statistics draw themselves.
  _renderer->endFrame();
  if (_displayStats && drawing) drawStats();
  popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);

  // Undrawn frames count too, so the callback's numbers can have gaps: if the window has no area
  // during frame 3, it receives 1, 2, 4.
  ++_totalFrames;
  if (drawing && _frameDrawnCallback) {
    // A copy: the callback may replace itself.
    const std::function<void(uint32_t)> callback = _frameDrawnCallback;
    callback(_totalFrames);
  }
  // Runs before the swap, while the back buffer still holds this frame.
  _renderer->runAfterFrame();
  if (_openGLView != nullptr) _openGLView->swapBuffers();
  _secondsPerFrame =
      std::chrono::duration<float>(std::chrono::steady_clock::now() - workStart).count();
  _inFrame = false;
}

void Director::calculateDeltaTime() {
  const auto now = std::chrono::steady_clock::now();
  // A fixed step wins over both the clock and the request for a zero delta, so each frame advances
  // by the same amount however long it took.
  if (_fixedDeltaTime > 0.0f) {
    _deltaTime = _fixedDeltaTime;
  } else if (_nextDeltaTimeZero) {
    _deltaTime = 0.0f;
  } else {
    _deltaTime = std::chrono::duration<float>(now - _lastUpdate).count();
    if (!(_deltaTime > 0.0f)) _deltaTime = 0.0f;
  }
  _nextDeltaTimeZero = false;
  // Kept current with a fixed step as well, so going back to measured time does not yield one huge
  // delta.
  _lastUpdate = now;
  updateFrameRate(_deltaTime);
}

// Averages over windows of at least half a second of delta time. With deltas of 0.125 the fourth
// frame reaches 0.5 and gives 4 / 0.5 = 8 frames a second. Frames with a zero delta raise the
// frame count but not the time.
void Director::updateFrameRate(float dt) {
  _frameRateSeconds += dt;
  ++_frameRateFrames;
  if (_frameRateSeconds >= 0.5f) {
    _frameRate = static_cast<float>(_frameRateFrames) / _frameRateSeconds;
    _frameRateSeconds = 0.0f;
    _frameRateFrames = 0;
  }
}

void Director::drawStats() {
  const bool first = _statsOverlay == nullptr;
  if (first) {
    _statsOverlay = StatsOverlay::create();
    if (_statsOverlay == nullptr) return;
    _statsOverlay->retain();
  }
  _statsAge += _deltaTime;
  // A new overlay gets its figures at once; later ones come every half second, so that they stay
  // readable.
  if (first || _statsAge >= 0.5f) {
    _statsAge = 0.0f;
    // The frame time shown is the previous frame's, since this frame's is only known after the
    // swap.
    _statsOverlay->setFigures(_frameRate, _renderer->getDrawnBatches(),
                              _renderer->getDrawnVertices(), _secondsPerFrame);
  }
  // Two points a font pixel at content scale 1.
  const float scale = 2.0f * _contentScaleFactor;
  _statsOverlay->setScale(scale);
  _statsOverlay->setPosition(getVisibleOrigin());
  _statsOverlay->visit(_renderer, Mat4::IDENTITY, 0);
  _renderer->render();
}

void Director::dispatchDirectorEvent(EventCustom* event) {
  // Held for the dispatch: a listener may replace the dispatcher.
  EventDispatcher* dispatcher = _eventDispatcher;
  dispatcher->retain();
  // The same event objects serve every frame, so what the last dispatch left in them is reset
  // first.
  event->reset();
  dispatcher->dispatchEvent(event);
  dispatcher->release();
}

bool Director::beginFrameDrawing() {
  // A minimised window may have no area: nothing is drawn until it has one again.
  bool drawing = _openGLView != nullptr && _openGLView->isOpenGLReady();
  // The buffer size is only asked of a view that is ready.
  if (drawing) {
    const Size area = _openGLView->getFrameBufferSize();
    drawing = area.width > 0 && area.height > 0;
  }
  // The renderer is told about undrawn frames as well, because the visits that follow still hand
  // it commands.
  _renderer->beginFrame(drawing);
  if (!drawing) return false;
  setViewport();
  _renderer->clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, _clearColor);
  return true;
}

uint64_t Director::resetCount() { return s_resets; }

// Only a request: mainLoop acts on it after the frame, when no scene callback is on the call
// stack.
void Director::end() { _endPending = true; }

void Director::finishEnd() {
  _endPending = false;
  _ended = true;
  if (_openGLView != nullptr) _openGLView->end();
}

// Carried out at the start of the next mainLoop turn, since the caller may belong to the scene
// that is about to be taken down.
void Director::restart() { _restartPending = true; }

void Director::performRestart() {
  // Sent first, because reset removes the listeners that should hear it. The script engine is told
  // last, when the old scenes are gone.
  dispatchDirectorEvent(_eventReset);
  reset();
  ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
  if (engine == nullptr) return;
  ScriptEvent event;
  event.type = kScriptRestartEvent;
  engine->sendEvent(&event);
}

// Takes down the scenes, schedules and listeners but keeps the services, so the director can run
// again afterwards. purge starts with the same steps.
void Director::reset() {
  if (!_initialized) return;
  ++s_resets;
  Scene* running = _runningScene;
  _runningScene = nullptr;
  if (running != nullptr) {
    if (running->isRunning()) {
      running->onExitTransitionDidStart();
      running->onExit();
    }
    running->cleanup();
  }
  // Covered scenes are not running; they are cleaned up once each.
  while (!_scenesStack.empty()) {
    Scene* top = _scenesStack.back();
    // The running scene was cleaned up above. Its reference is released only after this loop, so
    // the comparison never uses a dead pointer.
    if (top != running) top->cleanup();
    sceneHoldChanging(top);
    _scenesStack.popBack();
  }
  if (running != nullptr) running->release();
  if (_notificationNode != nullptr) {
    _notificationNode->release();
    _notificationNode = nullptr;
  }
  if (_statsOverlay != nullptr) {
    _statsOverlay->release();
    _statsOverlay = nullptr;
  }
  _statsAge = 0.0f;
  ActionManager::removeAllActionsOfAllManagers();
  MenuItemFont::resetClassDefaults();
  // The director's countdowns go with the schedules.
  DirectorTimer::stopAll();
  _scheduler->unscheduleAll();
  _scheduler->removeAllFunctionsToBePerformedInGaleThread();
  _eventDispatcher->removeAllEventListeners();
  // Commands queued for the next frame belong to what was just taken down.
  _renderer->discardQueued();
  _sendCleanupToScene = false;
  _paused = false;
  // The time spent tearing down and loading again must not reach the game as one long step.
  _nextDeltaTimeZero = true;
  _totalFrames = 0;
  _deltaTime = 0.0f;
  _frameRate = 0.0f;
  _frameRateSeconds = 0.0f;
  _frameRateFrames = 0;
  resetMatrixStack();
  // The matrices were just set to identity, so the current projection is built again. With CUSTOM
  // they stay identity until the caller loads its own.
  setProjection(_projection);
}

void Director::purge() {
  // The destructor calls purge again after destroyInstance; the second call stops here, before
  // touching services that are already null.
  if (!_initialized) return;
  // Must run while _initialized is still true, or reset would return without doing anything.
  reset();
  _initialized = false;
  _restartPending = false;
  // A director created during the teardown has already installed its own defaults, and those are
  // left alone.
  if (s_director == nullptr || s_director == this) {
    Node::setDefaultScheduler(nullptr);
    Node::setDefaultEventDispatcher(nullptr);
    Node::setDefaultActionManager(nullptr);
    setDesignSizeProvider({});
  }
  // The renderer's and the textures' GL objects go while the view's context is still there.
  fontatlas::purgeUnused();
  _textureCache->waitForQuit();
  _textureCache->release();
  _textureCache = nullptr;
  delete _renderer;
  _renderer = nullptr;
  setOpenGLView(nullptr);
  for (EventCustom** event : {&_eventBeforeUpdate, &_eventAfterUpdate, &_eventAfterVisit,
                              &_eventAfterDraw, &_eventReset}) {
    (*event)->release();
    *event = nullptr;
  }
  _eventDispatcher->release();
  _eventDispatcher = nullptr;
  // Taken off the schedule before its release, so the scheduler is not left with a target that may
  // be gone. The scheduler itself has to outlast this call.
  _scheduler->unscheduleUpdate(_actionManager);
  _actionManager->release();
  _actionManager = nullptr;
  _scheduler->release();
  _scheduler = nullptr;
  _ended = true;
}

void Director::pause() {
  if (_paused) return;
  _paused = true;
}

void Director::resume() {
  if (!_paused) return;
  _paused = false;
  // The first update after a pause gets a delta of 0 unless a fixed step is set.
  _nextDeltaTimeZero = true;
}

// mainLoop then skips drawing but still writes queued log lines and carries out a restart or an
// end.
void Director::stopAnimation() { _invalid = true; }

void Director::startAnimation() {
  _invalid = false;
  // The clock is not read while stopped, so without this the first delta would span the whole
  // stop.
  _nextDeltaTimeZero = true;
}

void Director::setAnimationInterval(float interval) {
  if (!positiveFinite(interval)) {
    log("Director::setAnimationInterval: refused %f", static_cast<double>(interval));
    return;
  }
  _animationInterval = interval;
}

void Director::setFixedDeltaTime(float dt) {
  // Zero is accepted and returns to measured time; negative, infinite and NaN steps are refused.
  if (!std::isfinite(dt) || dt < 0.0f) {
    log("Director::setFixedDeltaTime: refused %f", static_cast<double>(dt));
    return;
  }
  _fixedDeltaTime = dt;
}

// --- Display -----------------------------------------------------------------------------------

void Director::setContentScaleFactor(float scaleFactor) {
  if (!positiveFinite(scaleFactor)) {
    log("Director::setContentScaleFactor: refused %f", static_cast<double>(scaleFactor));
    return;
  }
  _contentScaleFactor = scaleFactor;
}

// Tries the design resolution, then the frame size noted when the view was installed, then
// 405x720. Both sides of the result are therefore positive, which setProjection relies on when it
// divides width by height.
Size Director::getWinSize() const {
  if (_openGLView != nullptr) {
    const Size& design = _openGLView->getDesignResolutionSize();
    if (design.width > 0 && design.height > 0) return design;
    if (_viewFrameSize.width > 0 && _viewFrameSize.height > 0) return _viewFrameSize;
  }
  return Size(kDefaultDesignWidth, kDefaultDesignHeight);
}

Size Director::getWinSizeInPixels() const {
  const Size size = getWinSize();
  // For example, 405x720 at a factor of 2 gives 810x1440.
  return Size(size.width * _contentScaleFactor, size.height * _contentScaleFactor);
}

Size Director::getVisibleSize() const {
  if (_openGLView != nullptr) {
    const Size visible = _openGLView->getVisibleSize();
    if (visible.width > 0 && visible.height > 0) return visible;
  }
  return getWinSize();
}

Vec2 Director::getVisibleOrigin() const {
  if (_openGLView != nullptr) {
    const Size visible = _openGLView->getVisibleSize();
    // The origin is used under the same condition as the visible size, so getSafeAreaRect does not
    // pair the view's origin with the fallback size.
    if (visible.width > 0 && visible.height > 0) return _openGLView->getVisibleOrigin();
  }
  return Vec2(0, 0);
}

Rect Director::getSafeAreaRect() const { return Rect(getVisibleOrigin(), getVisibleSize()); }

Vec2 Director::convertToGL(const Vec2& uiPoint) const {
  // Flips the y axis: at height 720, y 100 becomes 620. The flip is its own inverse, so
  // convertToUI uses the same formula.
  return Vec2(uiPoint.x, getWinSize().height - uiPoint.y);
}

Vec2 Director::convertToUI(const Vec2& glPoint) const {
  return Vec2(glPoint.x, getWinSize().height - glPoint.y);
}

// At height 720 the eye stands about 623.5 points in front of the z = 0 plane, where one unit then
// covers one design point.
float Director::getZEye() const { return getWinSize().height / kZEyeDivisor; }

// --- GL state ----------------------------------------------------------------------------------

void Director::setProjection(Projection projection) {
  const Size size = getWinSize();
  switch (projection) {
    case Projection::ORTHOGRAPHIC_2D:
      // One unit is one point with the origin at the bottom left, and z from -1024 to 1024 is
      // kept.
      loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION,
                 Mat4::createOrthographicOffCenter(0, size.width, 0, size.height, -1024, 1024));
      loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
      break;
    case Projection::PERSPECTIVE_3D: {
      const float zEye = getZEye();
      // The far plane lies half a height behind z = 0: at height 720 that is about 623.5 + 360 =
      // 983.5 from the eye.
      const Mat4 perspective =
          Mat4::createPerspective(60.0f, size.width / size.height, 10.0f, zEye + size.height / 2);
      const Mat4 view =
          Mat4::createLookAt(Vec3(size.width / 2, size.height / 2, zEye),
                             Vec3(size.width / 2, size.height / 2, 0.0f), Vec3(0.0f, 1.0f, 0.0f));
      // The camera is folded into the projection, so the modelview stack can start from identity
      // as in the 2D case.
      loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, perspective * view);
      loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
      break;
    }
    case Projection::CUSTOM:
      // The matrices stay as the caller loaded them; only the kind is recorded and the viewport
      // set.
      break;
    default:
      log("Director::setProjection: unknown projection %d", static_cast<int>(projection));
      // An unknown value leaves the previous projection and viewport in force.
      return;
  }
  _projection = projection;
  setViewport();
}

void Director::setViewport() {
  if (_openGLView == nullptr) return;
  const Size size = getWinSize();
  _openGLView->setViewPortInPoints(0, 0, size.width, size.height);
}

void Director::setDepthTest(bool on) {
  _depthTest = on;
  if (_renderer != nullptr) _renderer->setDepthTest(on);
}

void Director::setAlphaBlending(bool on) {
  _alphaBlending = on;
  if (_renderer != nullptr) _renderer->setAlphaBlending(on);
}

void Director::setClearColor(const Color4F& color) { _clearColor = color; }

void Director::setDefaultValues() {
  _clearColor = Color4F(0.0f, 0.0f, 0.0f, 1.0f);
  _displayStats = false;
  _cullingEnabled = true;
  // Set before setGLDefaultValues, which builds its matrices from it.
  _projection = Projection::DEFAULT;
  setGLDefaultValues();
}

void Director::setGLDefaultValues() {
  setAlphaBlending(true);
  setDepthTest(false);
  setProjection(_projection);
}

// --- Matrix stacks -----------------------------------------------------------------------------

std::vector<Mat4>* Director::stackFor(MATRIX_STACK_TYPE type, const char* caller) {
  return const_cast<std::vector<Mat4>*>(static_cast<const Director*>(this)->stackFor(type, caller));
}

const std::vector<Mat4>* Director::stackFor(MATRIX_STACK_TYPE type, const char* caller) const {
  switch (type) {
    case MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW:
      return &_modelViewStack;
    case MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION:
      return &_projectionStack;
    case MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE:
      return &_textureStack;
  }
  log("Director::%s: unknown matrix stack %d", caller, static_cast<int>(type));
  return nullptr;
}

void Director::pushMatrix(MATRIX_STACK_TYPE type) {
  std::vector<Mat4>* stack = stackFor(type, "pushMatrix");
  if (stack == nullptr) return;
  pushMatrix(type, stack->back());
}

void Director::pushMatrix(MATRIX_STACK_TYPE type, const Mat4& matrix) {
  std::vector<Mat4>* stack = stackFor(type, "pushMatrix");
  if (stack == nullptr) return;
  if (stack->size() >= kMaxMatrixStackDepth) {
    log("Director::pushMatrix: matrix stack %d is full (%zu levels)", static_cast<int>(type),
        stack->size());
    return;
  }
  // The one-argument overload passes a reference to this vector's own top. push_back copes with
  // that even when it has to reallocate.
  stack->push_back(matrix);
}

void Director::popMatrix(MATRIX_STACK_TYPE type) {
  std::vector<Mat4>* stack = stackFor(type, "popMatrix");
  if (stack == nullptr) return;
  // The last level is never popped, so back() is valid in all the methods that use it.
  if (stack->size() <= 1) {
    log("Director::popMatrix: matrix stack %d is at its base level", static_cast<int>(type));
    return;
  }
  stack->pop_back();
}

void Director::loadIdentityMatrix(MATRIX_STACK_TYPE type) {
  std::vector<Mat4>* stack = stackFor(type, "loadIdentityMatrix");
  if (stack != nullptr) stack->back() = Mat4::IDENTITY;
}

void Director::loadMatrix(MATRIX_STACK_TYPE type, const Mat4& matrix) {
  std::vector<Mat4>* stack = stackFor(type, "loadMatrix");
  if (stack != nullptr) stack->back() = matrix;
}

void Director::multiplyMatrix(MATRIX_STACK_TYPE type, const Mat4& matrix) {
  std::vector<Mat4>* stack = stackFor(type, "multiplyMatrix");
  // The new matrix goes on the right, so it acts on a point before what the stack already holds,
  // as in perspective * view.
  if (stack != nullptr) stack->back() = stack->back() * matrix;
}

Mat4 Director::getMatrix(MATRIX_STACK_TYPE type) const {
  const std::vector<Mat4>* stack = stackFor(type, "getMatrix");
  return stack == nullptr ? Mat4::IDENTITY : stack->back();
}

std::size_t Director::getMatrixStackDepth(MATRIX_STACK_TYPE type) const {
  const std::vector<Mat4>* stack = stackFor(type, "getMatrixStackDepth");
  return stack == nullptr ? 0 : stack->size();
}

void Director::resetMatrixStack() {
  for (std::vector<Mat4>* stack : {&_modelViewStack, &_projectionStack, &_textureStack}) {
    // One level, not none: the top must exist before it can be read or loaded.
    stack->assign(1, Mat4::IDENTITY);
  }
}

// --- Services ----------------------------------------------------------------------------------

void Director::setScheduler(Scheduler* scheduler) {
  if (scheduler == nullptr) {
    log("Director::setScheduler: the scheduler is null");
    return;
  }
  if (scheduler == _scheduler) return;
  // Retained before the old one is released, in case the old one holds the last reference to it.
  // Only the action manager is moved; other targets stay scheduled on the old scheduler.
  scheduler->retain();
  // The action manager moves with the frame's updates.
  if (_scheduler != nullptr) {
    if (_actionManager != nullptr) _scheduler->unscheduleUpdate(_actionManager);
    _scheduler->release();
  }
  _scheduler = scheduler;
  if (_actionManager != nullptr)
    _scheduler->scheduleUpdate(_actionManager, Scheduler::kPrioritySystem, false);
  if (s_director == this) Node::setDefaultScheduler(scheduler);
}

void Director::setEventDispatcher(EventDispatcher* dispatcher) {
  if (dispatcher == nullptr) {
    log("Director::setEventDispatcher: the dispatcher is null");
    return;
  }
  if (dispatcher == _eventDispatcher) return;
  dispatcher->retain();
  if (_eventDispatcher != nullptr) _eventDispatcher->release();
  // Listeners are not carried over; those registered with the old dispatcher stay there.
  _eventDispatcher = dispatcher;
  if (s_director == this) Node::setDefaultEventDispatcher(dispatcher);
}

void Director::setOpenGLView(GLView* view) {
  if (view == _openGLView) return;
  if (view != nullptr) view->retain();
  if (_openGLView != nullptr) _openGLView->release();
  _openGLView = view;
  // Noted once here, as getWinSize's fallback while the view has no design resolution.
  _viewFrameSize = view != nullptr ? view->getFrameSize() : Size();
  // Loading the default programs needs a live GL context, so a view that is not ready gets none
  // here.
  if (view != nullptr && view->isOpenGLReady() && GLStateCache::getInstance().hasContext()) {
    GLProgramCache::getInstance()->loadDefaultGLPrograms();
  }
  // Comes after the view is stored, because the projection and viewport are computed from its
  // size.
  if (view != nullptr && _initialized) setGLDefaultValues();
}

void Director::setActionManager(ActionManager* actionManager) {
  if (actionManager == nullptr) {
    log("Director::setActionManager: the action manager is null");
    return;
  }
  // After purge there is no scheduler to move the manager to, so the call is ignored.
  if (actionManager == _actionManager || !_initialized) return;
  actionManager->retain();
  // Unscheduled before the release, so the scheduler keeps no pointer to a manager that may be
  // destroyed. Actions running in the old manager are not transferred.
  _scheduler->unscheduleUpdate(_actionManager);
  _actionManager->release();
  _actionManager = actionManager;
  _scheduler->scheduleUpdate(_actionManager, Scheduler::kPrioritySystem, false);
  if (s_director == this) Node::setDefaultActionManager(actionManager);
}

void Director::purgeCachedData() {
  // Font atlases go with the last label that holds them; the pages they leave for new atlases
  // go here. Frames before textures: a frame no node uses may be all that keeps its texture.
  fontatlas::purgeUnused();
  // Shared program states before textures: a state may hold the last reference to a texture.
  GLProgramStateCache::getInstance()->purgeUnusedGLProgramStates();
  // Asks for an existing cache only, since making one just to empty it would be pointless.
  if (SpriteFrameCache* frames = SpriteFrameCache::existingInstance())
    frames->removeUnusedSpriteFrames();
  if (_textureCache != nullptr) _textureCache->removeUnusedTextures();
  FileUtils::getInstance()->purgeCachedEntries();
}

void Director::setNotificationNode(Node* node) {
  if (node == _notificationNode) return;
  // Retained before the old node is released, which may hold the last reference to the new one.
  // Null removes the node.
  if (node != nullptr) node->retain();
  if (_notificationNode != nullptr) _notificationNode->release();
  _notificationNode = node;
}

}  // namespace gale
