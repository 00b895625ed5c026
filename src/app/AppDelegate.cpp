#include "app/AppDelegate.h"

#include "app/ModuleRegistry.h"
#include "app/ScriptHost.h"
#include "app/desktop/GaleWin32Extra.h"
#include "app/voice/VoiceMessages.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_global.h"
#include "bindings/manual/jsb_node_keep.h"
#include "engine/audio/AudioDevice.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/AsyncTaskPool.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/base/EventCustom.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/ScriptSupport.h"
#include "engine/extensions/BackgroundFinish.h"
#include "engine/extensions/UpdateFinish.h"
#include "engine/network/HttpClient.h"
#include "engine/network/WebSocket.h"
#include "engine/platform/GLView.h"
#include "engine/platform/GLViewImpl.h"
#include "engine/renderer/TextureCache.h"

namespace {

constexpr const char* kWindowTitle = "Velquist";
constexpr float kDesignWidth = 405;
constexpr float kDesignHeight = 720;

// Uncaught script errors are already logged by the engine; the host adds nothing.
void appExceptionCallback(const char*, const char*, const char*) {}

}  // namespace

AppDelegate::AppDelegate() {
  GlobalEnvironmentHooks hooks;
  hooks.targetPlatform = [this] { return static_cast<int>(getTargetPlatform()); };
  hooks.restartDirector = [] { gale::Director::getInstance()->restart(); };
  hooks.endDirector = [] { gale::Director::getInstance()->end(); };
  hooks.eventDispatcher = [] { return gale::Director::getInstance()->getEventDispatcher(); };
  hooks.afterDrawEventName = gale::Director::EVENT_AFTER_DRAW;
  setGlobalEnvironmentHooks(hooks);
}

// The host's workers end first (joined): the task pool's (a render texture's save) and the
// director's texture loader (pictures still decoding); a hot update's finish once script is gone.
// The desktop services let go of script callbacks; transfers still running end without calling
// back; destroying the protocol object destroys the script engine with it. All go while the
// director (which their objects use) still exists, as do the voice recording and playback, whose
// threads are joined here. WebSocket connections go last: after script is gone, their onClose only
// lets the bindings drop their references.
AppDelegate::~AppDelegate() {
  gale::AsyncTaskPool::destroyInstance();
  gale::Director* director = gale::Director::existingInstance();
  if (director != nullptr && director->getTextureCache() != nullptr)
    director->getTextureCache()->waitForQuit();
  desktop::GaleWin32Extra::endScriptSession();
  // Its callbacks hold script functions: they go before the script engine does.
  gale::experimental::AudioEngine::end();
  desktop::stopVoiceMessages();
  gale::AudioDevice::destroyInstance();
  gale::network::HttpClient::destroyInstance();
  gale::ScriptEngineManager::destroyInstance();
  // A hot update's finish under way puts its version in place before the host ends.
  gale::extension::BackgroundFinish::waitForAll();
  gale::network::WebSocket::closeAllConnections();
  gale::PoolManager::getInstance()->getCurrentPool()->clear();
}

void AppDelegate::onConfigureGLContext() {
  gale::GLContextAttrs attrs;
  attrs.redBits = 8;
  attrs.greenBits = 8;
  attrs.blueBits = 8;
  attrs.alphaBits = 8;
  attrs.depthBits = 24;
  attrs.stencilBits = 8;
  gale::GLView::setGLContextAttrs(attrs);
}

bool AppDelegate::onLaunchFinished() {
  gale::Director* director = gale::Director::getInstance();
  auto* view = dynamic_cast<gale::GLViewImpl*>(director->getOpenGLView());
  if (!director->getOpenGLView()) {
    view = gale::GLViewImpl::createWithRect(
        kWindowTitle, gale::Rect(0, 0, kDesignWidth, kDesignHeight), 1.0f, true);
    if (!view) {
      gale::log("AppDelegate: the game window could not be created");
      return false;
    }
    director->setOpenGLView(view);
  }
  if (view) view->removeMaximizeFunction();
  director->setAnimationInterval(1.0f / 60);

  gale::ScriptEngineManager::getInstance()->setScriptEngine(ScriptHost::getInstance());
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  // Every frame V8 gets to run its queued tasks, and the native side of objects it collected
  // is finished (finalizers, releases); then the nodes' script objects are kept or let go by
  // whether their nodes are still shown. Listeners go with a restart; the next launch adds it.
  director->getEventDispatcher()->addCustomEventListener(
      gale::Director::EVENT_AFTER_DRAW, [](gale::EventCustom*) {
        se::ScriptEngine::getInstance()->pumpMessageLoop();
        jsb::refreshNodeKeeps();
      });
  // A restart stops recording and playback; the callback of a playback is not called into the
  // next run of the scripts.
  director->getEventDispatcher()->addCustomEventListener(
      gale::Director::EVENT_RESET, [](gale::EventCustom*) { desktop::stopVoiceMessages(); });
  // The same for the audio engine's sounds and callbacks.
  director->getEventDispatcher()->addCustomEventListener(
      gale::Director::EVENT_RESET,
      [](gale::EventCustom*) { gale::experimental::AudioEngine::end(); });
  installScriptFileDelegate();
  engine->setExceptionCallback(appExceptionCallback);
  engine->setHeapLimit(_scriptHeapLimit);
  // The engine has logged the report and stopped script: the run ends after this frame, and
  // the engine is cleaned up before the process exits. Runs inside a collection: no V8 here.
  engine->setOutOfMemoryHook([this] {
    _ranOutOfScriptMemory = true;
    gale::Director::getInstance()->end();
  });
  registerScriptModules();
  // A hot update killed while it put its files in place is finished before the game can read
  // them (through search paths it saved, before it makes any manager).
  gale::extension::completeUnfinishedUpdates();
  engine->start();
  runScriptFile("main.js");
  return true;
}

void AppDelegate::onEnterBackground() {
  gale::Director* director = gale::Director::getInstance();
  director->stopAnimation();
  director->getEventDispatcher()->dispatchCustomEvent("game_on_hide");
}

void AppDelegate::onEnterForeground() {
  gale::Director* director = gale::Director::getInstance();
  director->startAnimation();
  director->getEventDispatcher()->dispatchCustomEvent("game_on_show");
}
