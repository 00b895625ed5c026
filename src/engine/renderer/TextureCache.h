#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Vector.h"

namespace gale {

class Image;
class Texture2D;

namespace network {
class MainThreadQueue;
}

// Loads images into textures, once per key, and hands the same texture out again. The key of a
// file is its full path (FileUtils::fullPathForFilename); getTextureForKey also accepts the name
// as given when it resolves to that path. Images added by the caller are kept under the key
// they are given.
//
// Asynchronous loads: addImageAsync decodes on the cache's one loader thread (started with the
// first request) and creates the texture on the main thread, in a frame's update
// (gale::MainThread); callbacks run there in the order the loads were asked for, with null for a
// failed load. A path already cached is answered at once. The loader thread touches no engine
// object.
//
// Hooks: every cache calls the process-wide create hook after it stored a new texture and the
// destroy hook when a texture leaves it (removal, removeAll, removeUnused, the cache's end).
class TextureCache : public Ref {
 public:
  using TextureHook = void (*)(TextureCache* cache, Texture2D* texture);
  static void setTextureCreateHook(TextureHook hook);
  static void setTextureDestroyHook(TextureHook hook);
  // A texture counts as unused when nothing but the cache holds it: `extraOwner` tells whether
  // one more reference belongs to something that only mirrors the cache (a script object the
  // create hook made). Null: every reference beyond the cache's counts.
  using ExtraOwnerCheck = bool (*)(TextureCache* cache, Texture2D* texture);
  static void setUnusedCheck(ExtraOwnerCheck extraOwner);

  TextureCache();
  ~TextureCache() override;

  // The texture of a file (loaded now if it is not cached); null, with a log line naming the
  // path, when the file is missing or is no image.
  Texture2D* addImage(const std::string& path);
  // A texture made from `image` under `key`, or the texture already there; null for a null
  // image or one that cannot be uploaded.
  Texture2D* addImage(Image* image, const std::string& key);
  virtual void addImageAsync(const std::string& path,
                             const std::function<void(Texture2D*)>& callback);
  // Forgets the callbacks of pending loads of `path` (the loads still fill the cache).
  virtual void unbindImageAsync(const std::string& path);
  virtual void unbindAllImageAsync();
  // Stops the loader thread; loads not yet decoded are dropped with their callbacks. A later
  // addImageAsync starts a new thread.
  void waitForQuit();

  Texture2D* getTextureForKey(const std::string& key) const;
  // The key of `texture` ("" when it is not cached here).
  std::string getTextureFilePath(Texture2D* texture) const;
  Vector<Texture2D*> getAllTextures() const;
  // Decodes the file again into the same texture (or loads it, when not cached).
  bool reloadTexture(const std::string& fileName);
  void renameTextureWithKey(const std::string& oldKey, const std::string& newKey);

  void removeTexture(Texture2D* texture);
  void removeTextureForKey(const std::string& key);
  void removeAllTextures();
  void removeUnusedTextures();

  // One line per texture ("key" rc=N id=NAME W x H @ BPP bpp => KB KB) and a total line.
  std::string getCachedTextureInfo() const;
  virtual std::string getDescription() const;

 private:
  struct Request;
  struct Loader;

  std::string keyFor(const std::string& path) const;
  void store(const std::string& key, Texture2D* texture);
  void evict(std::unordered_map<std::string, Texture2D*>::iterator it);
  void finishLoads();
  bool isUnused(Texture2D* texture);

  std::unordered_map<std::string, Texture2D*> _textures;
  // Requests in the order they were asked for; finished ones are answered from the front.
  std::deque<std::shared_ptr<Request>> _requests;
  std::shared_ptr<Loader> _loader;
  std::unique_ptr<network::MainThreadQueue> _mainThread;
};

}  // namespace gale
