// The colour times the level; with LEVEL_HALF defined, half of it.
uniform vec3 u_color;
uniform float u_level;
void main() {
#ifdef LEVEL_HALF
  gl_FragColor = vec4(u_color * u_level * 0.5, 1.0);
#else
  gl_FragColor = vec4(u_color * u_level, 1.0);
#endif
}
