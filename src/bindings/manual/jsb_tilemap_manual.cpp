// The hand-written tile-layer member of registration entry 5: TMXLayer.getTiles, a copy of the
// layer's tile values (flags kept) as a Uint32Array.
#include <v8.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_gale_manual.h"
#include "bindings/manual/jsb_template.h"
#include "engine/2d/TMXLayer.h"
#include "engine/base/Log.h"

namespace {

// Fixed numbers of the messages (part of their text).
constexpr int kGetTilesNativeLine = 1110;
constexpr int kGetTilesCountLine = 1123;
constexpr int kGetTilesInvokeLine = 1126;
// The largest array handed out: the most tiles a layer can hold.
constexpr double kMaxTilesCopied = static_cast<double>(gale::kTMXMaxTiles);

bool js_gale_TMXLayer_getTiles(se::CallState& s) {
  auto* layer = jsb::nativeThisAs<gale::TMXLayer>(s.nativeThis());
  if (layer == nullptr) {
    jsb::reportFunction(kGaleManualSourcePath, kGetTilesNativeLine, "js_gale_TMXLayer_getTiles",
                        " : Invalid Native Object");
    return false;
  }
  const se::ValueList& args = s.args();
  if (!args.empty()) {
    se::logError(
        "E/jsbridge (%d): [ERROR] (%s, %d): js_gale_TMXLayer_getTiles : wrong number of "
        "arguments: %d, was expecting %d\n",
        kGetTilesCountLine, kGaleManualSourcePath, kGetTilesCountLine,
        static_cast<int>(args.size()), 0);
    return false;
  }
  // The count follows the layer size script sees (a float product, truncated); the copy is
  // bounded by what the tile buffer holds and the rest is zero.
  const gale::Size& size = layer->getLayerSize();
  const float product = size.width * size.height;
  if (!(product <= kMaxTilesCopied)) {
    gale::log("js_gale_TMXLayer_getTiles : a layer of %g x %g tiles is too large to copy",
              static_cast<double>(size.width), static_cast<double>(size.height));
    return false;
  }
  const size_t count = product > 0 ? static_cast<size_t>(product) : 0;
  const std::vector<uint32_t>& buffer = layer->getTileBuffer();
  std::vector<uint32_t> tiles(count, 0);
  std::copy_n(buffer.begin(), std::min(count, buffer.size()), tiles.begin());
  se::RootedObjectHolder array(se::Object::createTypedArray(
      se::Object::TypedArrayType::UINT32, tiles.data(), count * sizeof(uint32_t)));
  if (!array) return false;
  s.rval().setObject(array, true);
  return true;
}

void js_gale_TMXLayer_getTiles_entry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  jsb::runMethodEntry(info, js_gale_TMXLayer_getTiles, js_gale_TMXLayer_class,
                      "js_gale_TMXLayer_getTiles", kGaleManualSourcePath, kGetTilesInvokeLine);
}

}  // namespace

bool js_gale_manual_registerTiles(se::Object* /*global*/) {
  if (js_gale_TMXLayer_prototype) {
    js_gale_TMXLayer_prototype->defineFunction("getTiles", js_gale_TMXLayer_getTiles_entry);
  }
  se::ScriptEngine::getInstance()->flushPendingException();
  return true;
}
