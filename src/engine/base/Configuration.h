#pragma once

#include <set>
#include <string>

#include "engine/base/Ref.h"
#include "engine/base/Value.h"

namespace gale {

// The engine's configuration: a store of named Values (filled by init, gatherGPUInfo,
// loadConfigFile and setValue) and the capabilities and limits of the GL context.
//
// Keys the engine writes:
//   gale.version                              the engine's version text (init)
//   gale.3d.max_dir_light_in_shader           1, unless already set (init); read by the
//   gale.3d.max_point_light_in_shader         getMaxSupport*LightInShader getters, so a
//   gale.3d.max_spot_light_in_shader          configuration file may change them
//   gale.gl.vendor, gale.gl.renderer, gale.gl.version         the driver's texts
//   gale.gl.max_texture_size, gale.gl.max_texture_units,      numbers (texture units: the
//   gale.gl.max_modelview_stack_depth                         combined image units)
//   gale.gl.supports_NPOT, gale.gl.supports_PVRTC, gale.gl.supports_ETC1,
//   gale.gl.supports_BGRA8888, gale.gl.supports_discard_framebuffer,
//   gale.gl.supports_vertex_array_object, gale.gl.supports_map_buffer,
//   gale.gl.supports_OES_depth24, gale.gl.supports_OES_packed_depth_stencil   booleans
// The gale.gl keys are written by gatherGPUInfo, from the GL context current on the calling
// thread (the game window's); without one they are left as they were (false and 0 at first).
class Configuration : public Ref {
 public:
  // Made (and initialised) on first use: a GL context current at that moment is gathered.
  static Configuration* getInstance();
  // The instance, or null when there is none; never makes one.
  static Configuration* existingInstance();
  // Gives back the engine's reference; the next getInstance makes a new instance.
  static void destroyInstance();

  // Fills the engine's own keys and gathers the GL context when one is current. True.
  bool init();
  // Reads the capabilities, limits and extensions of the current GL context; logged and
  // skipped without one.
  void gatherGPUInfo();
  // Merges the "data" dictionary of a property list into the store (replacing keys it holds);
  // a file that cannot be read or has no such dictionary is logged and merges nothing.
  void loadConfigFile(const std::string& filename);
  // Every key of the store with its value, one "key: value" line each, keys in byte order
  // (arrays and dictionaries inline: "[1, a]", "{k: v}").
  std::string getInfo() const;

  // The stored value of `key`, else `defaultValue`.
  Value getValue(const std::string& key, const Value& defaultValue = Value::Null) const;
  void setValue(const std::string& key, const Value& value);

  // Whether the GL context offers the extension of exactly that name.
  bool checkForGLExtension(const std::string& searchName) const;

  int getMaxTextureSize() const { return _maxTextureSize; }
  int getMaxTextureUnits() const { return _maxTextureUnits; }
  int getMaxModelviewStackDepth() const { return _maxModelviewStackDepth; }
  int getMaxSupportDirLightInShader() const;
  int getMaxSupportPointLightInShader() const;
  int getMaxSupportSpotLightInShader() const;
  bool supportsNPOT() const { return _supportsNPOT; }
  bool supportsPVRTC() const { return _supportsPVRTC; }
  bool supportsETC() const { return _supportsETC1; }
  bool supportsBGRA8888() const { return _supportsBGRA8888; }
  bool supportsDiscardFramebuffer() const { return _supportsDiscardFramebuffer; }
  bool supportsShareableVAO() const { return _supportsShareableVAO; }
  bool supportsMapBuffer() const { return _supportsMapBuffer; }
  bool supportsOESDepth24() const { return _supportsOESDepth24; }
  bool supportsOESPackedDepthStencil() const { return _supportsOESPackedDepthStencil; }

 private:
  Configuration() = default;
  ~Configuration() override = default;

  ValueMap _valueDict;
  std::set<std::string> _extensions;
  int _maxTextureSize = 0;
  int _maxTextureUnits = 0;
  int _maxModelviewStackDepth = 0;
  bool _supportsNPOT = false;
  bool _supportsPVRTC = false;
  bool _supportsETC1 = false;
  bool _supportsBGRA8888 = false;
  bool _supportsDiscardFramebuffer = false;
  bool _supportsShareableVAO = false;
  bool _supportsMapBuffer = false;
  bool _supportsOESDepth24 = false;
  bool _supportsOESPackedDepthStencil = false;
};

}  // namespace gale
