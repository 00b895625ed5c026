/*
 * Makes the natives behind script-constructed skeleton objects and checks the renderer given to
 * drawDebug. Both constructors let makeNode pick a form by argument count, then pass the node to
 * bindNewNative, which attaches it to the script object.
 */
#include "bindings/manual/jsb_spine_nodes.h"

#include <new>
#include <string>

#include "bindings/manual/jsb_conversions.h"

namespace {

// The native a constructor makes from its arguments: null for a count or scale it does not take
// (reported in the overloaded form).
template <typename Node>
Node* makeNode(se::CallState& s) {
  const auto& args = s.args();
  const size_t argc = args.size();
  if (argc == 0) {
    auto* node = new (std::nothrow) Node();
    if (node != nullptr) node->init();
    return node;
  }
  if (argc == 2 || argc == 3) {
    std::string dataFile, atlasFile;
    float scale = 1;
    seval_to_std_string(args[0], &dataFile);
    seval_to_std_string(args[1], &atlasFile);
    // With two arguments the test short-circuits and scale stays 1. With three, a scale that fails
    // conversion falls through to the report below, which then reads "wrong number of arguments:
    // 3".
    if (argc == 2 || seval_to_float(args[2], &scale))
      return new (std::nothrow) Node(dataFile, atlasFile, scale);
  }
  JSB_REPORT_WRONG_COUNT_OVERLOAD(argc);
  return nullptr;
}

}  // namespace

bool js_gale_spine_SkeletonRenderer_constructor(se::CallState& s) {
  auto* node = makeNode<spine::SkeletonRenderer>(s);
  // A node that the script object cannot carry is released inside bindNewNative, so nothing is
  // left to free here.
  return node != nullptr && jsb::bindNewNative(s, node, true);
}

bool js_gale_spine_SkeletonAnimation_constructor(se::CallState& s) {
  auto* node = makeNode<spine::SkeletonAnimation>(s);
  return node != nullptr && jsb::bindNewNative(s, node, true);
}

bool jsb_spine_checkDebugRenderer(se::CallState&, const jsb::ReportSite& site,
                                  spine::SkeletonRenderer*, gale::Renderer* const& renderer,
                                  const gale::Mat4&, const uint32_t&) {
  if (renderer != nullptr) return true;
  jsb::report(site, " : Error processing arguments");
  return false;
}
