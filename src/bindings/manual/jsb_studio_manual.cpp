/*
 * Lets script fill an existing skeleton node using textures it already holds. The arguments are
 * checked first, so a refused call changes neither the node nor the atlas loader. The texture map
 * is then published through a file-level pointer, the atlas is parsed with a temporary loader
 * hook, and both are withdrawn before the node is initialised.
 */
#include "bindings/manual/jsb_studio_manual.h"

#include <string>

#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_template.h"
#include "engine/renderer/Texture2D.h"
#include "kits/spine/SkeletonRenderer.h"

namespace {

constexpr const char* kName = "js_studio_sp_initSkeletonRenderer";

// The textures of the call under way; null outside it.
const gale::Map<std::string, gale::Texture2D*>* skeletonTextureMap = nullptr;

// The hook receives only a path, so the map has to reach it through the shared pointer.
gale::Texture2D* skeletonTextureLoader(const char* path) {
  if (skeletonTextureMap == nullptr || path == nullptr) return nullptr;
  return skeletonTextureMap->at(path);
}

// The caller passes its own line, so the report names the check that failed; the constant false
// lets it report and return in one statement.
bool fail(int line, const char* text) {
  jsb::reportDetail(SE_SOURCE_PATH, line, kName, text);
  return false;
}

void js_studio_sp_initSkeletonRenderer_entry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  jsb::runStaticEntry(info, js_studio_sp_initSkeletonRenderer, kName, SE_SOURCE_PATH, __LINE__);
}

}  // namespace

bool js_studio_sp_initSkeletonRenderer(se::CallState& s) {
  const auto& args = s.args();
  const size_t argc = args.size();
  // The scale is not optional here: four arguments report "wrong number of arguments: 4, was
  // expecting 5".
  if (argc != 5) {
    JSB_REPORT_WRONG_COUNT(argc, 5);
    return false;
  }
  // Only a skeleton node (or a subclass's) is taken: no node, or another class, is refused.
  spine::SkeletonRenderer* node = nullptr;
  if (!seval_to_native_ptr(args[0], &node) || node == nullptr)
    return fail(__LINE__, "js_studio_sp_initSkeletonRenderer: Converting 'sgNode' failed!");
  std::string dataFile, atlasText;
  seval_to_std_string(args[1], &dataFile);
  seval_to_std_string(args[2], &atlasText);
  gale::Map<std::string, gale::Texture2D*> textures;
  if (!seval_to_Map_string_key(args[3], &textures))
    return fail(__LINE__, "js_studio_sp_initSkeletonRenderer: Invalid textures!");
  float scale = 1;
  if (!seval_to_float(args[4], &scale))
    return fail(__LINE__, "js_studio_sp_initSkeletonRenderer: Invalid scale!");

  // The loader is installed only while this atlas is read.
  skeletonTextureMap = &textures;
  spAtlas_setTextureLoaderHook(skeletonTextureLoader);
  spAtlas* atlas =
      spAtlas_create(atlasText.data(), static_cast<int>(atlasText.size()), "", nullptr);
  // The hook goes before the map pointer, which must not outlive this call because textures is a
  // local.
  spAtlas_setTextureLoaderHook(nullptr);
  skeletonTextureMap = nullptr;
  node->initWithJsonFile(dataFile, atlas, scale);
  return true;
}

bool js_studio_manual_register_all(se::Object* global) {
  se::Value sp;
  if (global->getProperty("sp", &sp) && sp.isObject())
    sp.toObject()->defineFunction("_initSkeletonRenderer", js_studio_sp_initSkeletonRenderer_entry);
  // An exception left pending by the lookup or the definition is flushed here, not carried into
  // later script work.
  se::ScriptEngine::getInstance()->flushPendingException();
  return true;
}
