#pragma once

#include <cstdint>

namespace gale {

// What the engine last set in the GL context, so that setting the same again costs nothing:
// the program, the texture of each unit, the blend function and the blend, depth and stencil
// switches, the array and element buffers, the enabled vertex attribute arrays, the framebuffer
// and the viewport. Every engine GL call that changes one of these goes through here.
//
// The cache only knows what went through it. When other code may have touched GL (a custom
// render command, script `gl` calls), invalidate() forgets everything and the next request of
// each kind is sent to GL whatever it is.
//
// It also tracks the GL context itself: each new context gets a new generation number. GL
// objects remember the generation they were made in; an object of an older generation belongs
// to a context that is gone and is never used nor deleted (its name may belong to another
// object now).
//
// Headers of the engine keep GL types out (GLuint is unsigned int, GLenum unsigned int).
class GLStateCache {
 public:
  static constexpr int kMaxTextureUnits = 16;
  static constexpr int kMaxVertexAttribs = 16;

  static GLStateCache& getInstance();

  // A new context is current (after its entry points are loaded): a new generation begins and
  // nothing is known about its state.
  void contextCreated();
  // The context of `generation` is gone; when it is the current one, there is no context.
  void contextDestroyed(unsigned generation);
  bool hasContext() const { return _hasContext; }
  unsigned generation() const { return _generation; }
  // True when an object made in `generation` lives in the current context.
  bool isCurrent(unsigned generation) const { return _hasContext && generation == _generation; }

  // Forgets every known state: the next request of each kind goes to GL.
  void invalidate();

  void useProgram(unsigned int program);
  // The program was deleted: a later request for its name (reused by GL) is not skipped.
  void forgetProgram(unsigned int program);

  void activeTexture(int unit);
  // Binds `texture` to GL_TEXTURE_2D of `unit` (0 .. kMaxTextureUnits - 1).
  void bindTexture2D(int unit, unsigned int texture);
  void forgetTexture(unsigned int texture);

  // Blending with these factors; (GL_ONE, GL_ZERO) switches blending off.
  void blendFunc(unsigned int src, unsigned int dst);
  void setDepthTest(bool on);
  void setStencilTest(bool on);

  void bindArrayBuffer(unsigned int buffer);
  void bindElementArrayBuffer(unsigned int buffer);
  void forgetBuffer(unsigned int buffer);
  // Bit i of `mask` enables vertex attribute array i; the others are disabled.
  void enableVertexAttribs(uint32_t mask);

  void bindFramebuffer(unsigned int framebuffer);
  void forgetFramebuffer(unsigned int framebuffer);
  void viewport(int x, int y, int width, int height);
  // The viewport as last set through the cache; false when it is not known.
  bool getViewport(int* rect4) const;

  // Requests sent to GL and requests skipped because GL already had the state.
  uint64_t getIssuedCalls() const { return _issued; }
  uint64_t getSkippedCalls() const { return _skipped; }

 private:
  GLStateCache() = default;
  // Counts the request; true when it must go to GL (the state differs or is unknown).
  bool change(unsigned int* known, unsigned int wanted);
  bool change(int8_t* known, bool wanted);

  static constexpr unsigned int kUnknown = 0xffffffffu;

  bool _hasContext = false;
  unsigned _generation = 0;

  unsigned int _program = kUnknown;
  unsigned int _activeUnit = kUnknown;
  unsigned int _textures[kMaxTextureUnits];
  unsigned int _blendSrc = kUnknown;
  unsigned int _blendDst = kUnknown;
  int8_t _blend = -1;
  int8_t _depthTest = -1;
  int8_t _stencilTest = -1;
  unsigned int _arrayBuffer = kUnknown;
  unsigned int _elementBuffer = kUnknown;
  bool _attribsKnown = false;
  uint32_t _attribs = 0;
  unsigned int _framebuffer = kUnknown;
  bool _viewportKnown = false;
  int _viewport[4] = {0, 0, 0, 0};

  uint64_t _issued = 0;
  uint64_t _skipped = 0;
};

}  // namespace gale
