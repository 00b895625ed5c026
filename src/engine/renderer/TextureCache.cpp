/*
 * Maps a key, usually a resolved file path, to a texture on which the cache holds one reference.
 * Synchronous loads decode and upload within the call. Asynchronous ones queue a request, a loader
 * thread decodes the file, and finishLoads, posted to the main thread's queue, makes the texture
 * and runs the callbacks in the order of the requests. New entries go in through store and leave
 * through evict, which run the hooks. Shutting down joins the thread before the queue is closed
 * and the textures are released.
 */
#include "engine/renderer/TextureCache.h"

#include <cstdio>
#include <utility>

#include "engine/base/Log.h"
#include "engine/base/ThreadReport.h"
#include "engine/network/MainThreadQueue.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/Image.h"
#include "engine/renderer/Texture2D.h"

namespace gale {

namespace {

// Shared by all caches, so each call passes the cache it concerns; null means not set.
TextureCache::TextureHook s_createHook = nullptr;
TextureCache::TextureHook s_destroyHook = nullptr;
TextureCache::ExtraOwnerCheck s_extraOwner = nullptr;

}  // namespace

// One addImageAsync call. `key` is empty for a path that resolves to no file. The loader thread
// sets `decoded` and `image` under the loader's lock; everything else is the main thread's.
struct TextureCache::Request {
  // The path as the caller gave it, for log lines and for unbindImageAsync.
  std::string path;
  std::string key;
  std::function<void(Texture2D*)> callback;
  // Means finished, not succeeded: after a failed decode it is true while the image is null.
  bool decoded = false;
  // The request owns this reference until finishLoads or the cache's destructor releases it.
  Image* image = nullptr;
  std::string error;  // why decoding failed, logged on the main thread
};

// The loader thread and what it shares with the main thread.
struct TextureCache::Loader {
  std::mutex mutex;
  std::condition_variable wake;
  // Guarded by the mutex, as is `quit`. Requests are taken from the front, so they are decoded in
  // the order they were asked for.
  std::deque<std::shared_ptr<Request>> todo;
  bool quit = false;
  std::thread thread;

  // Loader thread: decodes requests until told to quit; each finished decode is announced.
  void run(const std::function<void()>& announce) {
    nameCurrentThread("textures");
    for (;;) {
      std::shared_ptr<Request> request;
      {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [this] { return quit || !todo.empty(); });
        // Checked before the queue is looked at, so quitting does not wait for requests still
        // queued; waitForQuit drops those.
        if (quit) return;
        request = todo.front();
        todo.pop_front();
      }
      // Decoding runs without the lock, so the main thread can queue more requests in the
      // meantime.
      auto* image = new Image();
      std::string error;
      bool decoded = false;
      // A read or decode that throws fails this image alone, as an unreadable file does.
      try {
        decoded = image->initWithImageFileThreadSafe(request->key, &error);
      } catch (...) {
        error =
            "TextureCache: reading \"" + request->key + "\" failed: " + describeCurrentException();
      }
      if (!decoded) {
        delete image;
        image = nullptr;
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        request->image = image;
        request->error = std::move(error);
        // Set under the same lock as the image and the error, so finishLoads, which reads it under
        // that lock, sees both once it is true.
        request->decoded = true;
      }
      announce();
    }
  }
};

void TextureCache::setTextureCreateHook(TextureHook hook) { s_createHook = hook; }
void TextureCache::setTextureDestroyHook(TextureHook hook) { s_destroyHook = hook; }
void TextureCache::setUnusedCheck(ExtraOwnerCheck extraOwner) { s_extraOwner = extraOwner; }

TextureCache::TextureCache() : _mainThread(std::make_unique<network::MainThreadQueue>()) {}

// The order matters: once the thread is joined nothing posts any more, and closing the queue
// discards drains that would call into a destroyed cache. Images decoded but not yet turned into
// textures are released here, and their callbacks do not run.
TextureCache::~TextureCache() {
  waitForQuit();
  _mainThread->close();
  for (auto& request : _requests) {
    if (request->image != nullptr) request->image->release();
  }
  _requests.clear();
  while (!_textures.empty()) evict(_textures.begin());
}

std::string TextureCache::keyFor(const std::string& path) const {
  return FileUtils::getInstance()->fullPathForFilename(path);
}

// Adds a reference of the cache's own; the caller still has to release its one. The key must be
// free, since an entry already there would be overwritten without being released.
void TextureCache::store(const std::string& key, Texture2D* texture) {
  texture->retain();
  texture->setPath(key);
  _textures[key] = texture;
  if (s_createHook != nullptr) s_createHook(this, texture);
}

// The entry goes first, so the hook no longer finds the texture in the cache; the release comes
// last, so the texture is still alive while the hook runs.
void TextureCache::evict(std::unordered_map<std::string, Texture2D*>::iterator it) {
  Texture2D* texture = it->second;
  _textures.erase(it);
  if (s_destroyHook != nullptr) s_destroyHook(this, texture);
  texture->release();
}

// The returned texture belongs to the cache: a caller that keeps it must retain it, or a later
// removal may destroy it.
Texture2D* TextureCache::addImage(const std::string& path) {
  const std::string key = keyFor(path);
  if (key.empty()) {
    log("TextureCache::addImage: cannot find the image \"%s\"", path.c_str());
    return nullptr;
  }
  auto found = _textures.find(key);
  if (found != _textures.end()) return found->second;
  auto* image = new Image();
  Texture2D* texture = nullptr;
  if (image->initWithImageFile(key)) {
    texture = new Texture2D();
    if (texture->initWithImage(image)) {
      store(key, texture);
      texture->release();  // the cache's reference is the one that stays
    } else {
      log("TextureCache::addImage: cannot make a texture of \"%s\"", path.c_str());
      texture->release();
      texture = nullptr;
    }
  }
  image->release();
  return texture;
}

// The key is used as it stands, without resolving it as a path. If it is already in the cache,
// that texture is returned and the image is ignored. The image stays the caller's to release.
Texture2D* TextureCache::addImage(Image* image, const std::string& key) {
  if (image == nullptr) {
    log("TextureCache::addImage: the image for \"%s\" is null", key.c_str());
    return nullptr;
  }
  auto found = _textures.find(key);
  if (found != _textures.end()) return found->second;
  auto* texture = new Texture2D();
  if (!texture->initWithImage(image)) {
    log("TextureCache::addImage: cannot make a texture of the image for \"%s\"", key.c_str());
    texture->release();
    return nullptr;
  }
  store(key, texture);
  texture->release();
  return texture;
}

void TextureCache::addImageAsync(const std::string& path,
                                 const std::function<void(Texture2D*)>& callback) {
  auto request = std::make_shared<Request>();
  request->path = path;
  request->key = keyFor(path);
  request->callback = callback;
  // Queued here before the loader can see it, because finishLoads answers only what it finds in
  // this list, front first.
  _requests.push_back(request);
  if (request->key.empty() || _textures.count(request->key) != 0) {
    // Nothing to decode: answered in its turn, at the next drain.
    if (request->key.empty()) {
      log("TextureCache::addImageAsync: cannot find the image \"%s\"", path.c_str());
    }
    // Needs no lock: this request is never handed to the loader. The callback runs from a later
    // drain, not inside this call, and waits behind earlier requests.
    request->decoded = true;
    _mainThread->post([this] { finishLoads(); });
    return;
  }
  // The thread starts with the first request that needs decoding, and again after waitForQuit has
  // ended the last one.
  if (_loader == nullptr) {
    _loader = std::make_shared<Loader>();
    network::MainThreadQueue* queue = _mainThread.get();
    // The queue outlives the thread (waitForQuit joins it first), and drops the posted drains
    // unrun once the cache closes it.
    _loader->thread = std::thread([loader = _loader.get(), queue, this] {
      loader->run([queue, this] { queue->post([this] { finishLoads(); }); });
    });
  }
  {
    std::lock_guard<std::mutex> lock(_loader->mutex);
    _loader->todo.push_back(request);
  }
  _loader->wake.notify_one();
}

// Answers requests from the front and stops at the first one not yet decoded. If A is still
// decoding when the later B is done, B waits; the drain posted for A then answers both.
void TextureCache::finishLoads() {
  for (;;) {
    std::shared_ptr<Request> request;
    {
      // Without a loader no other thread touches the requests, and the empty lock holds nothing.
      // The lock ends with this block, so a callback may call addImageAsync, which takes the same
      // mutex.
      std::unique_lock<std::mutex> lock;
      if (_loader != nullptr) lock = std::unique_lock<std::mutex>(_loader->mutex);
      if (_requests.empty() || !_requests.front()->decoded) return;
      request = _requests.front();
      _requests.pop_front();
    }
    Texture2D* texture = nullptr;
    if (!request->key.empty()) {
      // Looked up again because the texture may have arrived since the request was made. When one
      // file is requested twice in a row, both are decoded, but the second gets the first one's
      // texture and its own image is discarded.
      auto found = _textures.find(request->key);
      if (found != _textures.end()) {
        texture = found->second;
      } else if (request->image != nullptr) {
        texture = new Texture2D();
        if (texture->initWithImage(request->image)) {
          store(request->key, texture);
          texture->release();
        } else {
          texture->release();
          texture = nullptr;
        }
      }
      if (texture == nullptr) {
        if (!request->error.empty()) log("%s", request->error.c_str());
        log("TextureCache::addImageAsync: cannot load the image \"%s\"", request->path.c_str());
      }
    }
    if (request->image != nullptr) request->image->release();
    request->image = nullptr;
    // Kept alive across the callback, which may remove it from the cache.
    if (texture != nullptr) texture->retain();
    if (request->callback) request->callback(texture);
    if (texture != nullptr) texture->release();
  }
}

// Only the callback is dropped: the file is still loaded and cached. Every waiting request for the
// file is matched, by resolved key or by the path as given, which also covers paths that resolve
// to nothing.
void TextureCache::unbindImageAsync(const std::string& path) {
  const std::string key = keyFor(path);
  for (auto& request : _requests) {
    if (request->path == path || (!key.empty() && request->key == key)) request->callback = nullptr;
  }
}

void TextureCache::unbindAllImageAsync() {
  for (auto& request : _requests) request->callback = nullptr;
}

// Blocks until the decode in progress, if there is one, has finished. Does nothing when no thread
// was started.
void TextureCache::waitForQuit() {
  if (_loader == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(_loader->mutex);
    // Set under the lock so that the thread cannot miss it between testing its condition and going
    // to sleep.
    _loader->quit = true;
  }
  _loader->wake.notify_one();
  if (_loader->thread.joinable()) _loader->thread.join();
  // What the thread never reached is dropped; decoded loads are still answered.
  for (const auto& dropped : _loader->todo) {
    // Left in the list, such a request would never become decoded and would hold up those behind
    // it in finishLoads. Its callback is not called.
    for (auto it = _requests.begin(); it != _requests.end(); ++it) {
      if (*it == dropped) {
        _requests.erase(it);
        break;
      }
    }
  }
  _loader.reset();
  if (!_requests.empty()) _mainThread->post([this] { finishLoads(); });
}

Texture2D* TextureCache::getTextureForKey(const std::string& key) const {
  auto found = _textures.find(key);
  // The key as given comes first, because textures added from an image may have keys that are not
  // paths.
  if (found == _textures.end()) found = _textures.find(keyFor(key));
  return found != _textures.end() ? found->second : nullptr;
}

std::string TextureCache::getTextureFilePath(Texture2D* texture) const {
  for (const auto& entry : _textures) {
    if (entry.second == texture) return entry.first;
  }
  return "";
}

Vector<Texture2D*> TextureCache::getAllTextures() const {
  Vector<Texture2D*> all;
  for (const auto& entry : _textures) all.pushBack(entry.second);
  return all;
}

// Loads new pixels into the same Texture2D, so whoever holds it sees the new image without
// fetching it again. A file not in the cache is simply added.
bool TextureCache::reloadTexture(const std::string& fileName) {
  const std::string key = keyFor(fileName);
  auto found = key.empty() ? _textures.end() : _textures.find(key);
  if (found == _textures.end()) return addImage(fileName) != nullptr;
  auto* image = new Image();
  const bool ok = image->initWithImageFile(key) && found->second->initWithImage(image);
  image->release();
  if (!ok) log("TextureCache::reloadTexture: cannot reload \"%s\"", fileName.c_str());
  return ok;
}

void TextureCache::renameTextureWithKey(const std::string& oldKey, const std::string& newKey) {
  auto found = _textures.find(oldKey);
  if (found == _textures.end()) found = _textures.find(keyFor(oldKey));
  if (found == _textures.end()) {
    log("TextureCache::renameTextureWithKey: no texture has the key \"%s\"", oldKey.c_str());
    return;
  }
  // A new key that names an existing file is stored as its full path, as addImage would store it;
  // another name is kept as it stands.
  const std::string target = keyFor(newKey).empty() ? newKey : keyFor(newKey);
  if (target == found->first) return;
  if (_textures.count(target) != 0) {
    log("TextureCache::renameTextureWithKey: the key \"%s\" is taken", newKey.c_str());
    return;
  }
  Texture2D* texture = found->second;
  // The entry moves together with the cache's reference, so nothing is retained or released and no
  // hook runs.
  _textures.erase(found);
  _textures[target] = texture;
  texture->setPath(target);
}

void TextureCache::removeTexture(Texture2D* texture) {
  if (texture == nullptr) {
    log("TextureCache::removeTexture: the texture is null");
    return;
  }
  for (auto it = _textures.begin(); it != _textures.end(); ++it) {
    if (it->second == texture) {
      evict(it);
      return;
    }
  }
}

void TextureCache::removeTextureForKey(const std::string& key) {
  auto found = _textures.find(key);
  if (found == _textures.end()) found = _textures.find(keyFor(key));
  if (found != _textures.end()) evict(found);
}

void TextureCache::removeAllTextures() {
  while (!_textures.empty()) evict(_textures.begin());
}

bool TextureCache::isUnused(Texture2D* texture) {
  const unsigned count = texture->getReferenceCount();
  // A count of 1 is the cache's own reference. A count of 2 passes only if the installed check
  // says so; without a check, a texture held by one other owner counts as used.
  return count == 1 || (count == 2 && s_extraOwner != nullptr && s_extraOwner(this, texture));
}

void TextureCache::removeUnusedTextures() {
  // Keys are gathered first because evicting erases from the map being walked. Each is looked up
  // again, as a destroy hook may have removed it by then.
  std::vector<std::string> unused;
  for (const auto& entry : _textures) {
    if (isUnused(entry.second)) unused.push_back(entry.first);
  }
  for (const std::string& key : unused) {
    auto found = _textures.find(key);
    if (found != _textures.end()) evict(found);
  }
}

std::string TextureCache::getCachedTextureInfo() const {
  std::string info;
  unsigned long long totalBytes = 0;
  char line[512];
  for (const auto& entry : _textures) {
    const Texture2D* t = entry.second;
    const int bpp = Texture2D::bytesPerPixel(t->getPixelFormat()) * 8;
    // Worked out from size and format, without mipmaps: 256 x 256 in RGBA8888 is 65536 * 32 / 8 =
    // 262144 bytes, shown as 256 KB. Compressed formats have 0 bits per pixel here and count as 0.
    const unsigned long long bytes =
        static_cast<unsigned long long>(t->getPixelsWide()) * t->getPixelsHigh() * bpp / 8;
    totalBytes += bytes;
    std::snprintf(line, sizeof line, "\"%s\" rc=%u id=%u %d x %d @ %d bpp => %llu KB\n",
                  entry.first.c_str(), t->getReferenceCount(), t->getName(), t->getPixelsWide(),
                  t->getPixelsHigh(), bpp, bytes / 1024);
    info += line;
  }
  std::snprintf(line, sizeof line,
                "TextureCache dumpDebugInfo: %zu textures, for %llu KB (%.2f MB)", _textures.size(),
                totalBytes / 1024, static_cast<double>(totalBytes) / (1024.0 * 1024.0));
  info += line;
  return info;
}

std::string TextureCache::getDescription() const {
  char text[64];
  std::snprintf(text, sizeof text, "<TextureCache | Number of textures = %zu>", _textures.size());
  return text;
}

}  // namespace gale
