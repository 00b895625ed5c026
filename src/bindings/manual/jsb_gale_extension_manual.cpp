// Registration entry 27: images loaded without blocking the frame (jsb.loadRemoteImg,
// jsb.initRemoteImg, jsb.initTextureAsync) and the no-op retain/release of the hot-update
// classes.
//
// Each accepted call keeps its script function and, where it fills one, its texture (one
// reference) in a request that lives on the main thread until the callback has run; the function
// is let go then. Downloads use a downloader of their own, deleted on the main thread after its
// one result; local files are read and decoded on a single worker thread, which touches no
// script value. A result that arrives after the script engine restarted calls nothing.
#include "bindings/manual/jsb_gale_extension_manual.h"

#include <v8.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/auto/jsb_gale_extension_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_global.h"
#include "bindings/manual/jsb_template.h"
#include "engine/base/Data.h"
#include "engine/base/Director.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventListenerCustom.h"
#include "engine/base/Log.h"
#include "engine/base/MainThread.h"
#include "engine/base/ThreadPool.h"
#include "engine/base/ThreadReport.h"
#include "engine/network/Downloader.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/Image.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace {

// Fixed numbers of the messages (part of their text).
constexpr int kUrlConversionLine = 65;
constexpr int kTextureResultLine = 84;
constexpr int kLoadCountLine = 157;
constexpr int kLoadInvokeLine = 160;
constexpr int kLoadCallbackLine = 162;
constexpr int kInitCountLine = 168;
constexpr int kInitTextureLine = 177;
constexpr int kInitUrlLine = 182;
constexpr int kInitCallbackLine = 187;
constexpr int kInitInvokeLine = 236;
constexpr int kAsyncCountLine = 260;
constexpr int kAsyncTextureLine = 269;
constexpr int kAsyncPathLine = 274;
constexpr int kAsyncCallbackLine = 279;
constexpr int kAsyncInvokeLine = 335;

const char* const kLoadBody = "js_gale_extension_loadRemoteImage";
const char* const kInitBody = "js_gale_extension_initRemoteImage";
const char* const kAsyncBody = "js_gale_extension_initTextureAsync";
const char* const kResultName = "js_gale_extension_loadRemoteImage_result";

gale::experimental::ThreadPool* s_imagePool = nullptr;
gale::EventListenerCustom* s_resetListener = nullptr;
class ImageRequest;
// initTextureAsync calls whose file is being read, by number: the worker carries only the number.
std::unordered_map<uint64_t, std::shared_ptr<ImageRequest>> s_decoding;
uint64_t s_lastDecoding = 0;

void reportConversion(int line, const char* body, const char* what) {
  gale::log("jsb: ERROR: File %s: Line: %d, Function: %s", SE_SOURCE_PATH, line, body);
  gale::log("%s", what);
}

void reportWrongCount(int line, size_t argc, int expected) {
  se::logError(
      "E/jsbridge (%d): [ERROR] (%s, %d): wrong number of arguments: %d, was expecting %d\n", line,
      SE_SOURCE_PATH, line, static_cast<int>(argc), expected);
}

// One accepted call waiting for its result. Main thread only.
class ImageRequest {
 public:
  ImageRequest(const se::Value& callback, gale::Texture2D* texture)
      : _callback(callback), _texture(texture) {
    if (_texture != nullptr) _texture->retain();
  }
  ~ImageRequest() {
    if (_texture != nullptr) _texture->release();
  }
  ImageRequest(const ImageRequest&) = delete;
  ImageRequest& operator=(const ImageRequest&) = delete;

  gale::Texture2D* texture() const { return _texture; }

  // Calls back once with (ok) or, for a loaded texture, (true, texture); then lets the function
  // go. Nothing is called when the engine the function belonged to is gone.
  void finish(bool ok, gale::Texture2D* loaded = nullptr) {
    se::Value callback = std::move(_callback);
    _callback.setUndefined();
    se::Object* function = callback.isObject() ? callback.toObject() : nullptr;
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    if (function == nullptr || function->isReleased() || !engine->isValid()) return;
    engine->flushPendingException();
    v8::HandleScope scope(engine->getIsolate());
    se::ValueList args;
    args.emplace_back(ok);
    if (loaded != nullptr) {
      se::Value texture;
      if (!native_ptr_to_seval<gale::Texture2D>(loaded, &texture)) {
        reportConversion(kTextureResultLine, kResultName, "Converting 'tex' argument failed!");
        return;
      }
      args.push_back(texture);
    }
    function->call(args, nullptr);
  }

 private:
  se::Value _callback;
  gale::Texture2D* _texture;
};

void postToMainThread(std::function<void()> function) {
  gale::MainThread::post(std::move(function));
}

// Decodes downloaded bytes; null when they are not an image.
gale::Image* decode(const std::vector<unsigned char>& bytes) {
  auto* image = new gale::Image();
  if (bytes.empty() ||
      !image->initWithImageData(bytes.data(), static_cast<ssize_t>(bytes.size()))) {
    image->release();
    return nullptr;
  }
  return image;
}

// Starts a download whose bytes go to `onBytes` (null when it failed); the downloader is deleted
// on the main thread after its one result.
using DownloaderHolder = std::shared_ptr<std::unique_ptr<gale::network::Downloader>>;
// The downloaders of the running engine whose result has not come yet.
std::set<DownloaderHolder> s_downloads;

// Starts a download whose bytes go to `onBytes` (null when it failed); the downloader is deleted
// on the main thread after its one result, or when the engine is cleaned up before it.
void download(const std::string& url,
              std::function<void(const std::vector<unsigned char>*)> onBytes) {
  auto downloader = std::make_shared<std::unique_ptr<gale::network::Downloader>>(
      std::make_unique<gale::network::Downloader>());
  s_downloads.insert(downloader);
  auto retire = [downloader] {
    // The downloader is deleted from a later function, never inside its own callback; taking it
    // out of the holder also ends the cycle through its callbacks.
    s_downloads.erase(downloader);
    std::shared_ptr<gale::network::Downloader> held(std::move(*downloader));
    postToMainThread([held] {});
  };
  (*downloader)->onDataTaskSuccess = [onBytes, retire](const gale::network::DownloadTask&,
                                                       std::vector<unsigned char>& data) {
    retire();
    onBytes(&data);
  };
  (*downloader)->onTaskError = [onBytes, retire](const gale::network::DownloadTask&, int, int,
                                                 const std::string&) {
    retire();
    onBytes(nullptr);
  };
  (*downloader)->createDownloadDataTask(url, "");
}

// The callback argument: a function, else the argument-error report.
bool readFunction(const se::Value& value, int line, const char* body) {
  if (value.isObject() && value.toObject()->isFunction()) return true;
  jsb::reportFunction(SE_SOURCE_PATH, line, body, " : Error processing arguments");
  return false;
}

bool js_gale_extension_loadRemoteImage(se::CallState& s) {
  const se::ValueList& args = s.args();
  if (args.size() != 2) {
    reportWrongCount(kLoadCountLine, args.size(), 2);
    return false;
  }
  std::string url;
  if (!seval_to_url(args[0], &url)) {
    reportConversion(kUrlConversionLine, kLoadBody, "Converting 'url' failed!");
    return false;
  }
  if (!readFunction(args[1], kLoadCallbackLine, kLoadBody)) return false;
  auto request = std::make_shared<ImageRequest>(args[1], nullptr);
  gale::TextureCache* cache = gale::Director::getInstance()->getTextureCache();
  if (gale::Texture2D* cached = cache->getTextureForKey(url)) {
    request->finish(true, cached);
    return true;
  }
  download(url, [request, url](const std::vector<unsigned char>* bytes) {
    gale::Image* image = bytes != nullptr ? decode(*bytes) : nullptr;
    gale::Texture2D* texture = nullptr;
    if (image != nullptr) {
      // The cache keeps the texture under its URL: the next call finds it at once.
      texture = gale::Director::getInstance()->getTextureCache()->addImage(image, url);
      image->release();
    }
    request->finish(texture != nullptr, texture);
  });
  return true;
}

// The sites of a (texture, text, callback) function's reports.
struct TextureCallSites {
  const char* body;
  int count;
  int texture;
  int text;
  int callback;
};

// Reads (texture, text, callback) and makes the call's request; null (reported) when the
// arguments do not do. A null texture is answered with callback(false) on a later frame: then the
// request comes back empty as well, with `answered` set.
std::shared_ptr<ImageRequest> readTextureCall(se::CallState& s, const TextureCallSites& sites,
                                              std::string* text, bool* answered) {
  *answered = false;
  const se::ValueList& args = s.args();
  if (args.size() != 3) {
    reportWrongCount(sites.count, args.size(), 3);
    return nullptr;
  }
  gale::Texture2D* texture = nullptr;
  if (!seval_to_native_ptr(args[0], &texture)) {
    reportConversion(sites.texture, sites.body, "Converting 'texture' failed!");
    return nullptr;
  }
  if (!seval_to_std_string(args[1], text)) {
    reportConversion(sites.text, sites.body, "Converting 'url' failed!");
    return nullptr;
  }
  if (!readFunction(args[2], sites.callback, sites.body)) return nullptr;
  auto request = std::make_shared<ImageRequest>(args[2], texture);
  if (texture == nullptr) {
    postToMainThread([request] { request->finish(false); });
    *answered = true;
    return nullptr;
  }
  return request;
}

bool js_gale_extension_initRemoteImage(se::CallState& s) {
  std::string url;
  bool answered = false;
  auto request = readTextureCall(
      s, {kInitBody, kInitCountLine, kInitTextureLine, kInitUrlLine, kInitCallbackLine}, &url,
      &answered);
  if (!request) return answered;
  download(url, [request](const std::vector<unsigned char>* bytes) {
    gale::Image* image = bytes != nullptr ? decode(*bytes) : nullptr;
    const bool filled = image != nullptr && request->texture()->initWithImage(image);
    if (image != nullptr) image->release();
    request->finish(filled);
  });
  return true;
}

void releaseImageThreadPool();

gale::experimental::ThreadPool* getImageThreadPool() {
  if (s_imagePool != nullptr) return s_imagePool;
  s_imagePool = gale::experimental::ThreadPool::newSingleThreadPool();
  s_resetListener = gale::Director::getInstance()->getEventDispatcher()->addCustomEventListener(
      gale::Director::EVENT_RESET, [](gale::EventCustom*) { releaseImageThreadPool(); });
  if (s_resetListener != nullptr) s_resetListener->retain();
  return s_imagePool;
}

// The reset listener: the worker ends (tasks not yet started are dropped), and the next
// initTextureAsync makes a new pool.
void releaseImageThreadPool() {
  delete s_imagePool;
  s_imagePool = nullptr;
  // Results of the old run call nothing: their requests go now (textures and functions let go).
  std::unordered_map<uint64_t, std::shared_ptr<ImageRequest>> dropped;
  dropped.swap(s_decoding);
  if (s_resetListener != nullptr) {
    gale::Director::getInstance()->getEventDispatcher()->removeEventListener(s_resetListener);
    s_resetListener->release();
    s_resetListener = nullptr;
  }
}

bool js_gale_extension_initTextureAsync(se::CallState& s) {
  std::string path;
  bool answered = false;
  auto request = readTextureCall(
      s, {kAsyncBody, kAsyncCountLine, kAsyncTextureLine, kAsyncPathLine, kAsyncCallbackLine},
      &path, &answered);
  if (!request) return answered;
  const uint64_t number = ++s_lastDecoding;
  s_decoding[number] = request;
  auto deliver = [number](gale::Image* image) {
    std::shared_ptr<gale::Image> held(image, [](gale::Image* i) {
      if (i != nullptr) i->release();
    });
    return [number, held] {
      auto it = s_decoding.find(number);
      if (it == s_decoding.end()) return;
      std::shared_ptr<ImageRequest> found = std::move(it->second);
      s_decoding.erase(it);
      found->finish(held != nullptr && found->texture()->initWithImage(held.get()));
    };
  };
  const std::string fullPath = gale::FileUtils::getInstance()->fullPathForFilename(path);
  // The worker reads and decodes only; the texture is filled where the game runs.
  getImageThreadPool()->pushTask([fullPath, deliver](int) {
    gale::Image* image = nullptr;
    // A read or decode that throws fails this texture alone, as an unreadable file does.
    try {
      if (!fullPath.empty()) {
        gale::Data data = gale::FileUtils::getInstance()->getDataFromFile(fullPath);
        if (!data.isNull()) {
          image = new gale::Image();
          if (!image->initWithImageData(data.getBytes(), data.getSize())) {
            image->release();
            image = nullptr;
          }
        }
      }
    } catch (...) {
      gale::log("initTextureAsync: reading \"%s\" failed: %s", fullPath.c_str(),
                gale::describeCurrentException().c_str());
      if (image != nullptr) image->release();
      image = nullptr;
    }
    gale::MainThread::post(deliver(image));
  });
  return true;
}

bool js_gale_extension_nothing(se::CallState&) { return true; }

void loadRemoteImgEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  jsb::runStaticEntry(info, js_gale_extension_loadRemoteImage, kLoadBody, SE_SOURCE_PATH,
                      kLoadInvokeLine);
}
void initRemoteImgEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  jsb::runStaticEntry(info, js_gale_extension_initRemoteImage, kInitBody, SE_SOURCE_PATH,
                      kInitInvokeLine);
}
void initTextureAsyncEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  jsb::runStaticEntry(info, js_gale_extension_initTextureAsync, kAsyncBody, SE_SOURCE_PATH,
                      kAsyncInvokeLine);
}
void nothingEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  jsb::runStaticEntry(info, js_gale_extension_nothing, "js_gale_extension_nothing", SE_SOURCE_PATH,
                      __LINE__);
}

// Before the engine is cleaned up: the transfers of this run end without results, and their
// requests (functions, textures) are let go while the engine still stands.
void dropPendingImages() {
  std::set<DownloaderHolder> downloads;
  downloads.swap(s_downloads);
  for (const DownloaderHolder& holder : downloads) holder->reset();
  releaseImageThreadPool();
}

}  // namespace

bool js_gale_extension_manual_register_all(se::Object* /*global*/) {
  for (se::Object* proto :
       {js_gale_extension_AssetsManagerEx_prototype, js_gale_extension_Manifest_prototype}) {
    if (proto == nullptr) continue;
    proto->defineFunction("retain", nothingEntry);
    proto->defineFunction("release", nothingEntry);
  }
  if (se::Object* jsb = jsbNamespaceObject()) {
    jsb->defineFunction("loadRemoteImg", loadRemoteImgEntry);
    jsb->defineFunction("initRemoteImg", initRemoteImgEntry);
    jsb->defineFunction("initTextureAsync", initTextureAsyncEntry);
  }
  se::ScriptEngine::getInstance()->addBeforeCleanupHook(dropPendingImages);
  se::ScriptEngine::getInstance()->flushPendingException();
  return true;
}
