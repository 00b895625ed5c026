#include "engine/renderer/Shaders.h"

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

}  // namespace shaders
}  // namespace gale
