#pragma once

// Hand-written steps of the generated sp.Skeleton and sp.SkeletonAnimation classes
// (src/bindings/auto/spine.bind): their constructor bodies and the check of drawDebug.
#include <cstdint>

#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_template.h"
#include "engine/math/Mat4.h"
#include "kits/spine/SkeletonAnimation.h"

namespace gale {
class Renderer;
}

// No argument: a node without skeleton data; (data file, atlas file[, scale]): a node loaded
// from them. Anything else: "wrong number of arguments: %d" and no native.
bool js_gale_spine_SkeletonRenderer_constructor(se::CallState& s);
bool js_gale_spine_SkeletonAnimation_constructor(se::CallState& s);

// drawDebug hands its drawing to a renderer: without one the call is refused.
bool jsb_spine_checkDebugRenderer(se::CallState& s, const jsb::ReportSite& site,
                                  spine::SkeletonRenderer* node, gale::Renderer* const& renderer,
                                  const gale::Mat4& transform, const uint32_t& flags);
