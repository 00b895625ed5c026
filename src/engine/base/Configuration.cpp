/*
 * Keeps a dictionary of named settings, filled from three sources: defaults set at creation, what
 * the current GL context reports, and the "data" dictionary of configuration files. Later writes
 * replace earlier ones under the same key, so the order of gathering, loading and setting decides
 * what a lookup returns. The GL facts are also held in members and an extension set, which loading
 * a file or setting a value does not touch. Without a GL context only the defaults are there until
 * gatherGPUInfo is called with one.
 */
#include "engine/base/Configuration.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"

namespace gale {

namespace {

Configuration* s_configuration = nullptr;

const char* const kDirLights = "gale.3d.max_dir_light_in_shader";
const char* const kPointLights = "gale.3d.max_point_light_in_shader";
const char* const kSpotLights = "gale.3d.max_spot_light_in_shader";

// The driver's version: desktop "4.5 (Compatibility Profile) Mesa ..." or "OpenGL ES 3.2 ...".
struct GLVersion {
  bool es = false;
  int major = 0;
  int minor = 0;
  // The minor number counts only when the major ones are equal: 3.1 is at least 2.5, although 1 is
  // less than 5.
  bool atLeast(int wantedMajor, int wantedMinor) const {
    return major > wantedMajor || (major == wantedMajor && minor >= wantedMinor);
  }
};

// "OpenGL ES 3.2 ..." loses its prefix and reads as ES 3.2; "4.5 (Compatibility Profile) ..." is
// read as it stands, since the scan stops after the second number.
GLVersion parseVersion(const std::string& text) {
  GLVersion version;
  const std::string esPrefix = "OpenGL ES ";
  std::string numbers = text;
  if (text.compare(0, esPrefix.size(), esPrefix) == 0) {
    version.es = true;
    numbers = text.substr(esPrefix.size());
  }
  // A text that does not parse counts as 0.0, which fails every version test below, so that only
  // the extensions decide.
  if (std::sscanf(numbers.c_str(), "%d.%d", &version.major, &version.minor) != 2)
    version.major = version.minor = 0;
  return version;
}

std::string glText(GLenum name) {
  const GLubyte* text = glGetString(name);
  return text != nullptr ? reinterpret_cast<const char*>(text) : std::string();
}

// Needs a current context, which gatherGPUInfo makes sure of before it calls this.
int glInteger(GLenum name) {
  // Errors left by earlier GL calls are drained first; otherwise the check after the query would
  // blame this limit for them and return 0.
  while (glGetError() != GL_NO_ERROR) {
  }
  GLint value = 0;
  glGetIntegerv(name, &value);
  return glGetError() == GL_NO_ERROR ? value : 0;  // a limit this context does not know
}

std::set<std::string> glExtensions() {
  std::set<std::string> names;
  GLint count = 0;
  // GLEW loads this entry point at run time, so it is a pointer that can be null. Core profiles
  // list extensions only this way, one name per index.
  if (glGetStringi != nullptr) {
    while (glGetError() != GL_NO_ERROR) {
    }
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    if (glGetError() != GL_NO_ERROR) count = 0;
  }
  for (GLint i = 0; i < count; ++i) {
    const GLubyte* name = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
    if (name != nullptr) names.emplace(reinterpret_cast<const char*>(name));
  }
  if (count == 0) {  // contexts before 3.0 list them in one text
    const std::string all = glText(GL_EXTENSIONS);
    std::size_t start = 0;
    while (start < all.size()) {
      std::size_t end = all.find(' ', start);
      if (end == std::string::npos) end = all.size();
      // Skips the empty names that doubled or leading spaces would give: "A  B" yields just A and
      // B.
      if (end > start) names.emplace(all.substr(start, end - start));
      start = end + 1;
    }
  }
  return names;
}

// One line for any value: containers inline, maps with their keys in byte order.
std::string describe(const Value& value) {
  switch (value.getType()) {
    case Value::Type::BOOLEAN:
      return value.asBool() ? "true" : "false";
    case Value::Type::NONE:
      return "null";
    case Value::Type::VECTOR: {
      // The opening bracket is already one character, so a size above 1 means an element came
      // before and a comma is due: two numbers read "[1, 2]". The map case below works the same
      // way.
      std::string text = "[";
      for (const Value& element : value.asValueVector())
        text += (text.size() > 1 ? ", " : "") + describe(element);
      return text + "]";
    }
    case Value::Type::MAP:
    case Value::Type::INT_KEY_MAP: {
      std::string text = "{";
      for (const auto& entry : sortedMapEntries(value))
        text += (text.size() > 1 ? ", " : "") + entry.first + ": " + describe(*entry.second);
      return text + "}";
    }
    default:
      return value.asString();
  }
}

}  // namespace

Configuration* Configuration::getInstance() {
  if (s_configuration == nullptr) {
    s_configuration = new Configuration();
    s_configuration->init();
  }
  return s_configuration;
}

Configuration* Configuration::existingInstance() { return s_configuration; }

void Configuration::destroyInstance() {
  Configuration* configuration = s_configuration;
  // Cleared before the release, so code run by the destructor finds no instance through
  // existingInstance. As this releases rather than deletes, anyone holding a reference keeps the
  // object alive.
  s_configuration = nullptr;
  if (configuration != nullptr) configuration->release();
}

bool Configuration::init() {
  _valueDict["gale.version"] = Value(galeVersion());
  // One light of each kind is the starting value; emplace leaves a key alone if it is already
  // there.
  for (const char* key : {kDirLights, kPointLights, kSpotLights}) _valueDict.emplace(key, Value(1));
  // The version text is null without a current context. Asking here keeps a creation before the
  // window exists from logging the complaint in gatherGPUInfo.
  if (glGetString(GL_VERSION) != nullptr) gatherGPUInfo();
  return true;
}

// May run again, for instance once a context exists: the extension set, the members and their
// dictionary entries are all replaced.
void Configuration::gatherGPUInfo() {
  const std::string versionText = glText(GL_VERSION);
  if (versionText.empty()) {
    log("Configuration::gatherGPUInfo: no current GL context; nothing gathered");
    return;
  }
  const GLVersion version = parseVersion(versionText);
  _extensions = glExtensions();
  auto has = [this](const char* name) { return _extensions.count(name) > 0; };
  const bool desktop = !version.es;

  _maxTextureSize = glInteger(GL_MAX_TEXTURE_SIZE);
  _maxTextureUnits = glInteger(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
  // The matrix stack belongs to fixed-function GL. A desktop core profile rejects the query, and
  // glInteger turns that error into 0 as well.
  _maxModelviewStackDepth = desktop ? glInteger(GL_MAX_MODELVIEW_STACK_DEPTH) : 0;
  // Desktop GL and ES number their versions separately, so a test names the kind wherever the two
  // differ: 2.0 is enough for this on desktop, while ES needs 3.0 or the extension.
  _supportsNPOT = (desktop && version.atLeast(2, 0)) || (version.es && version.atLeast(3, 0)) ||
                  has("GL_ARB_texture_non_power_of_two") || has("GL_OES_texture_npot");
  _supportsPVRTC = has("GL_IMG_texture_compression_pvrtc");
  // ES 3.0 requires ETC2, whose decoders also read ETC1 data; the ES3 compatibility extension
  // brings the same to desktop.
  _supportsETC1 = (version.es && version.atLeast(3, 0)) ||
                  has("GL_OES_compressed_ETC1_RGB8_texture") || has("GL_ARB_ES3_compatibility");
  _supportsBGRA8888 = (desktop && version.atLeast(1, 2)) || has("GL_EXT_bgra") ||
                      has("GL_EXT_texture_format_BGRA8888");
  _supportsDiscardFramebuffer = (desktop && version.atLeast(4, 3)) ||
                                has("GL_EXT_discard_framebuffer") ||
                                has("GL_ARB_invalidate_subdata");
  // Vertex array objects became core in 3.0 on both desktop and ES, so the kind need not be asked.
  // The same holds for the two depth format tests below.
  _supportsShareableVAO = version.atLeast(3, 0) || has("GL_ARB_vertex_array_object") ||
                          has("GL_OES_vertex_array_object");
  _supportsMapBuffer = (desktop && version.atLeast(1, 5)) ||
                       (version.es && version.atLeast(3, 0)) || has("GL_OES_mapbuffer");
  _supportsOESDepth24 =
      version.atLeast(3, 0) || has("GL_OES_depth24") || has("GL_ARB_framebuffer_object");
  _supportsOESPackedDepthStencil = version.atLeast(3, 0) || has("GL_OES_packed_depth_stencil") ||
                                   has("GL_EXT_packed_depth_stencil") ||
                                   has("GL_ARB_framebuffer_object");

  // Built only after all the members are set, because each Value takes the member's content at
  // this moment.
  const std::pair<const char*, Value> gathered[] = {
      {"gale.gl.vendor", Value(glText(GL_VENDOR))},
      {"gale.gl.renderer", Value(glText(GL_RENDERER))},
      {"gale.gl.version", Value(versionText)},
      {"gale.gl.max_texture_size", Value(_maxTextureSize)},
      {"gale.gl.max_texture_units", Value(_maxTextureUnits)},
      {"gale.gl.max_modelview_stack_depth", Value(_maxModelviewStackDepth)},
      {"gale.gl.supports_NPOT", Value(_supportsNPOT)},
      {"gale.gl.supports_PVRTC", Value(_supportsPVRTC)},
      {"gale.gl.supports_ETC1", Value(_supportsETC1)},
      {"gale.gl.supports_BGRA8888", Value(_supportsBGRA8888)},
      {"gale.gl.supports_discard_framebuffer", Value(_supportsDiscardFramebuffer)},
      {"gale.gl.supports_vertex_array_object", Value(_supportsShareableVAO)},
      {"gale.gl.supports_map_buffer", Value(_supportsMapBuffer)},
      {"gale.gl.supports_OES_depth24", Value(_supportsOESDepth24)},
      {"gale.gl.supports_OES_packed_depth_stencil", Value(_supportsOESPackedDepthStencil)},
  };
  // Assignment, not emplace: a value that a file or setValue stored earlier under one of these
  // keys is overwritten.
  for (const auto& entry : gathered) _valueDict[entry.first] = entry.second;
}

void Configuration::loadConfigFile(const std::string& filename) {
  ValueMap file = FileUtils::getInstance()->getValueMapFromFile(filename);
  auto data = file.find("data");
  // The values must sit under a string-keyed "data" map; a missing entry or another type leaves
  // the dictionary as it was.
  if (data == file.end() || data->second.getType() != Value::Type::MAP) {
    log("Configuration::loadConfigFile: no \"data\" dictionary in \"%s\"; nothing loaded",
        filename.c_str());
    return;
  }
  // File values win over what is already stored, the light counts included. They can be moved out
  // because the loaded map is local and ends here.
  for (auto& entry : data->second.asValueMap()) _valueDict[entry.first] = std::move(entry.second);
}

std::string Configuration::getInfo() const {
  std::string info;
  // Sorted keys make the text the same for the same contents, whatever order the dictionary stores
  // them in.
  for (const auto& entry : sortedMapEntries(_valueDict))
    info += entry.first + ": " + describe(*entry.second) + "\n";
  return info;
}

Value Configuration::getValue(const std::string& key, const Value& defaultValue) const {
  auto found = _valueDict.find(key);
  // The default stands in for a missing key only; a key stored with a null value returns that
  // null.
  return found != _valueDict.end() ? found->second : defaultValue;
}

void Configuration::setValue(const std::string& key, const Value& value) {
  _valueDict[key] = value;
}

bool Configuration::checkForGLExtension(const std::string& searchName) const {
  // The whole name must match, case included; before anything is gathered the set is empty and the
  // answer is false.
  return _extensions.count(searchName) > 0;
}

// Looked up at each call, so a limit loaded from a file or set later takes effect at once; the
// default covers a missing key.
int Configuration::getMaxSupportDirLightInShader() const {
  return getValue(kDirLights, Value(1)).asInt();
}

int Configuration::getMaxSupportPointLightInShader() const {
  return getValue(kPointLights, Value(1)).asInt();
}

int Configuration::getMaxSupportSpotLightInShader() const {
  return getValue(kSpotLights, Value(1)).asInt();
}

}  // namespace gale
