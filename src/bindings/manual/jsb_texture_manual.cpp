// The hand-written texture additions of registration entry 5: Texture2D.setTexParameters, and
// the texture cache hooks that give each texture a cache makes the same script object for as
// long as it stays in that cache.
#include <v8.h>

#include <set>
#include <utility>

#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_gale_manual.h"
#include "bindings/manual/jsb_template.h"
#include "engine/base/Log.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace {

// Fixed numbers of the messages (part of their text).
constexpr int kSetTexParametersNativeLine = 1917;
constexpr int kSetTexParametersConversionLine = 1924;
constexpr int kSetTexParametersCountLine = 1932;
constexpr int kSetTexParametersInvokeLine = 1935;

// The (cache, texture) pairs whose texture object the create hook made and the cache's object
// keeps: such a texture held by nothing else is unused.
std::set<std::pair<void*, void*>>& hookMadeObjects() {
  static std::set<std::pair<void*, void*>> pairs;
  return pairs;
}

bool js_gale_Texture2D_setTexParameters(se::CallState& s) {
  auto* texture = static_cast<gale::Texture2D*>(s.nativeThis());
  if (texture == nullptr) {
    jsb::reportDetail(kGaleManualSourcePath, kSetTexParametersNativeLine,
                      "js_gale_Texture2D_setTexParameters", "Invalid Native Object");
    return false;
  }
  const se::ValueList& args = s.args();
  if (args.size() != 4) {
    se::logError(
        "E/jsbridge (%d): [ERROR] (%s, %d): wrong number of arguments: %d, was expecting %d\n",
        kSetTexParametersCountLine, kGaleManualSourcePath, kSetTexParametersCountLine,
        static_cast<int>(args.size()), 4);
    return false;
  }
  uint32_t values[4] = {};
  for (size_t i = 0; i < 4; ++i) {
    if (!seval_to_uint32(args[i], &values[i])) {
      jsb::reportDetail(kGaleManualSourcePath, kSetTexParametersConversionLine,
                        "js_gale_Texture2D_setTexParameters", "Converting arguments failed!");
      return false;
    }
  }
  texture->setTexParameters({values[0], values[1], values[2], values[3]});
  return true;
}

void js_gale_Texture2D_setTexParameters_entry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  jsb::runMethodEntry(info, js_gale_Texture2D_setTexParameters, js_gale_Texture2D_class,
                      "js_gale_Texture2D_setTexParameters", kGaleManualSourcePath,
                      kSetTexParametersInvokeLine);
}

// A new texture of a cache that script sees gets its script object now, kept alive by the
// cache's object, so every later lookup gives script the same object.
void onTextureCreated(gale::TextureCache* cache, gale::Texture2D* texture) {
  if (cache == nullptr || texture == nullptr || !se::ScriptEngine::getInstance()->isValid()) return;
  v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
  // Held while the texture's object is made, which may collect garbage.
  se::Object* cacheObject = jsb::heldMappedObject(native_ptr_key(cache));
  if (cacheObject == nullptr) return;
  se::Value value;
  bool reused = false;
  native_ptr_to_seval<gale::Texture2D>(texture, js_gale_Texture2D_class, &value, &reused);
  if (reused || !value.isObject()) return;
  cacheObject->keepAlive(value.toObject());
  hookMadeObjects().emplace(native_ptr_key(cache), native_ptr_key(texture));
}

// The texture left the cache: its object is no longer kept by the cache's object.
void onTextureDestroyed(gale::TextureCache* cache, gale::Texture2D* texture) {
  if (cache == nullptr || texture == nullptr) return;
  hookMadeObjects().erase({native_ptr_key(cache), native_ptr_key(texture)});
  if (!se::ScriptEngine::getInstance()->isValid()) return;
  v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
  se::Object* cacheObject = jsb::heldMappedObject(native_ptr_key(cache));
  se::Object* textureObject = jsb::heldMappedObject(native_ptr_key(texture));
  if (cacheObject == nullptr || textureObject == nullptr) return;
  cacheObject->releaseKept(textureObject);
}

// One reference beyond the cache's belongs to the object the create hook made, while it exists.
bool hookObjectHoldsOnly(gale::TextureCache* cache, gale::Texture2D* texture) {
  if (hookMadeObjects().count({native_ptr_key(cache), native_ptr_key(texture)}) == 0) return false;
  auto it = se::NativePtrToObjectMap::find(native_ptr_key(texture));
  return it != se::NativePtrToObjectMap::end();
}

}  // namespace

bool js_gale_manual_registerTexParameters(se::Object* /*global*/) {
  if (js_gale_Texture2D_prototype) {
    js_gale_Texture2D_prototype->defineFunction("setTexParameters",
                                                js_gale_Texture2D_setTexParameters_entry);
  }
  se::ScriptEngine::getInstance()->flushPendingException();
  return true;
}

void js_gale_manual_installTextureHooks() {
  // Links made in an earlier run of the script engine went with its objects.
  hookMadeObjects().clear();
  gale::TextureCache::setTextureCreateHook(onTextureCreated);
  gale::TextureCache::setTextureDestroyHook(onTextureDestroyed);
  gale::TextureCache::setUnusedCheck(hookObjectHoldsOnly);
}
