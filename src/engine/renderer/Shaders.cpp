#include "engine/renderer/Shaders.h"

#include <string>

namespace gale {
namespace shaders {

const char* const kTextureColorVert = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;

void main() {
  gl_Position = GE_MVPMatrix * a_position;
  v_fragmentColor = a_color;
  v_texCoord = a_texCoord;
}
)";

const char* const kTextureColorFrag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;

void main() {
  gl_FragColor = v_fragmentColor * texture2D(GE_Texture0, v_texCoord);
}
)";

const char* const kTextureColorAlphaTestFrag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;

void main() {
  vec4 texColor = texture2D(GE_Texture0, v_texCoord);
  if (texColor.a <= GE_alpha_value) discard;
  gl_FragColor = texColor * v_fragmentColor;
}
)";

const char* const kColorVert = R"(
attribute vec4 a_position;
attribute vec4 a_color;
varying lowp vec4 v_fragmentColor;

void main() {
  gl_Position = GE_MVPMatrix * a_position;
  v_fragmentColor = a_color;
}
)";

const char* const kColorFrag = R"(
varying lowp vec4 v_fragmentColor;

void main() {
  gl_FragColor = v_fragmentColor;
}
)";

const char* const kLabelFrag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;

void main() {
  gl_FragColor = v_fragmentColor * vec4(1.0, 1.0, 1.0, texture2D(GE_Texture0, v_texCoord).a);
}
)";

const char* const kTextureSetVert = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
attribute float a_textureSlot;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
varying float v_textureSlot;

void main() {
  gl_Position = GE_MVPMatrix * a_position;
  v_fragmentColor = a_color;
  v_texCoord = a_texCoord;
  v_textureSlot = a_textureSlot;
}
)";

namespace {

// Statements returning the texel of the slot in [first, end): halving the range at each test,
// so `textures` samplers cost log2(textures) tests. Slots arrive as whole numbers; the tests sit
// halfway between them.
std::string pickTexel(int first, int end) {
  if (end - first == 1)
    return "return texture2D(GE_TextureSet[" + std::to_string(first) + "], v_texCoord);";
  const int middle = (first + end) / 2;
  return "if (v_textureSlot < " + std::to_string(middle) + ".0 - 0.5) { " +
         pickTexel(first, middle) + " } else { " + pickTexel(middle, end) + " }";
}

std::string textureSetFrag(int textures, TexelPick pick, const char* colour) {
  const std::string declarations =
      "varying lowp vec4 v_fragmentColor;\n"
      "varying mediump vec2 v_texCoord;\n"
      "varying float v_textureSlot;\n"
      "uniform sampler2D GE_TextureSet[" +
      std::to_string(textures) + "];\n";
  const std::string body = "void main() {\n  gl_FragColor = " + std::string(colour) + ";\n}\n";
  if (pick == TexelPick::Indexed) {
    // The slot is the same at a triangle's three vertices; rounding absorbs interpolation error.
    // With its own version line the source gets no prelude; GLSL 4.00 knows the precision words.
    return "#version 400 compatibility\n" + declarations +
           "vec4 texel() {\n"
           "  return texture(GE_TextureSet[int(v_textureSlot + 0.5)], v_texCoord);\n"
           "}\n" +
           body;
  }
  return declarations + "vec4 texel() {\n  " + pickTexel(0, textures) + "\n}\n" + body;
}

}  // namespace

std::string textureSetColorFrag(int textures, TexelPick pick) {
  return textureSetFrag(textures, pick, "v_fragmentColor * texel()");
}

std::string textureSetLabelFrag(int textures, TexelPick pick) {
  return textureSetFrag(textures, pick, "v_fragmentColor * vec4(1.0, 1.0, 1.0, texel().a)");
}

}  // namespace shaders
}  // namespace gale
