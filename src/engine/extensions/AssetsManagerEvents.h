#pragma once

#include <functional>
#include <string>

#include "engine/base/EventCustom.h"
#include "engine/base/EventListenerCustom.h"

namespace gale {
namespace extension {

class AssetsManagerEx;

// What an AssetsManagerEx reports, named after its manager.
class EventAssetsManagerEx : public EventCustom {
 public:
  enum EventCode : int {
    ERROR_NO_LOCAL_MANIFEST = 0,
    ERROR_DOWNLOAD_MANIFEST = 1,
    ERROR_PARSE_MANIFEST = 2,
    NEW_VERSION_FOUND = 3,
    ALREADY_UP_TO_DATE = 4,
    UPDATE_PROGRESSION = 5,
    ASSET_UPDATED = 6,
    ERROR_UPDATING = 7,
    UPDATE_FINISHED = 8,
    UPDATE_FAILED = 9,
    ERROR_DECOMPRESS = 10,
  };

  // Holds a reference to `manager` (may be null) for the event's life.
  EventAssetsManagerEx(const std::string& eventName, AssetsManagerEx* manager, int code,
                       const std::string& assetId = "", const std::string& message = "",
                       int curleCode = 0, int curlmCode = 0);
  ~EventAssetsManagerEx() override;

  AssetsManagerEx* getAssetsManagerEx() const { return _manager; }
  int getEventCode() const { return _code; }
  const std::string& getAssetId() const { return _assetId; }
  const std::string& getMessage() const { return _message; }
  int getCURLECode() const { return _curleCode; }
  int getCURLMCode() const { return _curlmCode; }
  // Snapshots of the manager's counters when the event was made (0 without manager).
  int getDownloadedFiles() const { return _downloadedFiles; }
  int getTotalFiles() const { return _totalFiles; }
  double getDownloadedBytes() const { return _downloadedBytes; }
  double getTotalBytes() const { return _totalBytes; }
  // Percentages (0..100) of the bytes and of the files.
  float getPercent() const;
  float getPercentByFile() const;
  bool isResuming() const { return _resuming; }

 private:
  AssetsManagerEx* _manager = nullptr;
  int _code;
  std::string _assetId;
  std::string _message;
  int _curleCode;
  int _curlmCode;
  int _downloadedFiles = 0;
  int _totalFiles = 0;
  double _downloadedBytes = 0;
  double _totalBytes = 0;
  bool _resuming = false;
};

// Listens to one manager's events.
class EventListenerAssetsManagerEx : public EventListenerCustom {
 public:
  using Callback = std::function<void(EventAssetsManagerEx*)>;

  // An initialised, autoreleased listener, or null without manager.
  static EventListenerAssetsManagerEx* create(AssetsManagerEx* manager, const Callback& callback);
  EventListenerAssetsManagerEx() = default;
  // The listener does not keep the manager alive; it only takes the name of its events.
  bool init(AssetsManagerEx* manager, const Callback& callback);
  EventListenerAssetsManagerEx* clone() override;

 private:
  bool initWithName(const std::string& eventName, const Callback& callback);

  Callback _callback;
};

}  // namespace extension
}  // namespace gale
