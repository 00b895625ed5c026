/*
 * Carries an assets manager's reports to its listeners. The event copies the manager's progress
 * counters as it is constructed, so one that waits in the manager's queue still tells the figures
 * of its own moment. Listeners are tied to a manager only through its event name, and a wrapper
 * turns the generic event back into the manager's type before the callback sees it.
 */
#include "engine/extensions/AssetsManagerEvents.h"

#include "engine/base/Log.h"
#include "engine/extensions/AssetsManagerEx.h"

namespace gale {
namespace extension {

EventAssetsManagerEx::EventAssetsManagerEx(const std::string& eventName, AssetsManagerEx* manager,
                                           int code, const std::string& assetId,
                                           const std::string& message, int curleCode, int curlmCode)
    : EventCustom(eventName),
      _manager(manager),
      _code(code),
      _assetId(assetId),
      _message(message),
      _curleCode(curleCode),
      _curlmCode(curlmCode) {
  if (_manager == nullptr) return;
  // Balanced by the release in the destructor, so script that keeps the event can still reach the
  // manager.
  _manager->retain();
  _downloadedFiles = _manager->getDownloadedFiles();
  _totalFiles = _manager->getTotalFiles();
  _downloadedBytes = _manager->getDownloadedBytes();
  _totalBytes = _manager->getTotalBytes();
  _resuming = _manager->isResuming();
}

EventAssetsManagerEx::~EventAssetsManagerEx() {
  if (_manager != nullptr) _manager->release();
}

float EventAssetsManagerEx::getPercent() const {
  return _totalBytes > 0 ? static_cast<float>(_downloadedBytes / _totalBytes * 100.0) : 0.0f;
}

float EventAssetsManagerEx::getPercentByFile() const {
  // Starting from 100.0 keeps the division out of integers: 1 of 3 files gives about 33.3, not 0.
  return _totalFiles > 0 ? static_cast<float>(100.0 * _downloadedFiles / _totalFiles) : 0.0f;
}

EventListenerAssetsManagerEx* EventListenerAssetsManagerEx::create(AssetsManagerEx* manager,
                                                                   const Callback& callback) {
  auto* listener = new EventListenerAssetsManagerEx();
  if (!listener->init(manager, callback)) {
    listener->release();
    return nullptr;
  }
  listener->autorelease();
  return listener;
}

bool EventListenerAssetsManagerEx::init(AssetsManagerEx* manager, const Callback& callback) {
  if (manager == nullptr) {
    log("EventListenerAssetsManagerEx::init: no assets manager");
    return false;
  }
  return initWithName(manager->getEventName(), callback);
}

bool EventListenerAssetsManagerEx::initWithName(const std::string& eventName,
                                                const Callback& callback) {
  _callback = callback;
  return EventListenerCustom::init(eventName, [this](EventCustom* event) {
    // An event of the same name but another type yields null here and is ignored.
    auto* managerEvent = dynamic_cast<EventAssetsManagerEx*>(event);
    if (managerEvent == nullptr || !_callback) return;
    // The callback may replace or drop this listener's callback while it runs.
    Callback running = _callback;
    running(managerEvent);
  });
}

EventListenerAssetsManagerEx* EventListenerAssetsManagerEx::clone() {
  if (!checkAvailable()) return nullptr;
  auto* listener = new EventListenerAssetsManagerEx();
  // Builds a new wrapper instead of copying the existing one, which captures `this` and would go
  // on calling the original listener's callback.
  if (!listener->initWithName(getListenerID(), _callback)) {
    listener->release();
    return nullptr;
  }
  listener->autorelease();
  return listener;
}

}  // namespace extension
}  // namespace gale
