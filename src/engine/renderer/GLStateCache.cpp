/*
 * Remembers the last value requested for each piece of GL state and calls GL only when a request
 * differs or the value is unknown. Unknown is written as kUnknown, as -1 for switches, or as a
 * cleared flag for the attribute mask and viewport. The forget methods mark a single deleted name
 * as unknown, while invalidate and context changes do so for everything; none of these calls GL.
 */
#include "engine/renderer/GLStateCache.h"

#include <GL/glew.h>

namespace gale {

GLStateCache& GLStateCache::getInstance() {
  static GLStateCache* cache = [] {
    auto* made = new GLStateCache();
    // `_textures` has no unknown default of its own, so this marks each unit before the first
    // bind.
    made->invalidate();
    return made;
  }();
  return *cache;
}

void GLStateCache::contextCreated() {
  ++_generation;
  _hasContext = true;
  invalidate();
}

void GLStateCache::contextDestroyed(unsigned generation) {
  // A late report about an old context is ignored: with generation 2 current, a call with 1
  // changes nothing.
  if (generation != _generation) return;
  _hasContext = false;
  invalidate();
}

void GLStateCache::invalidate() {
  _program = kUnknown;
  _activeUnit = kUnknown;
  for (unsigned int& texture : _textures) texture = kUnknown;
  _blendSrc = _blendDst = kUnknown;
  _blend = _depthTest = _stencilTest = -1;
  _arrayBuffer = _elementBuffer = kUnknown;
  _attribsKnown = false;
  _framebuffer = kUnknown;
  _viewportKnown = false;
}

// The new value is stored before GL has it, so a caller that gets true must make the GL call.
bool GLStateCache::change(unsigned int* known, unsigned int wanted) {
  if (*known == wanted) {
    ++_skipped;
    return false;
  }
  ++_issued;
  *known = wanted;
  return true;
}

// -1 equals neither 0 nor 1, so the first request after invalidate passes whichever way it goes.
bool GLStateCache::change(int8_t* known, bool wanted) {
  const int8_t value = wanted ? 1 : 0;
  if (*known == value) {
    ++_skipped;
    return false;
  }
  ++_issued;
  *known = value;
  return true;
}

void GLStateCache::useProgram(unsigned int program) {
  if (change(&_program, program)) glUseProgram(program);
}

void GLStateCache::forgetProgram(unsigned int program) {
  if (_program == program) _program = kUnknown;
}

void GLStateCache::activeTexture(int unit) {
  if (unit < 0 || unit >= kMaxTextureUnits) return;
  if (change(&_activeUnit, static_cast<unsigned int>(unit))) glActiveTexture(GL_TEXTURE0 + unit);
}

void GLStateCache::bindTexture2D(int unit, unsigned int texture) {
  if (unit < 0 || unit >= kMaxTextureUnits) return;
  // Checked before the unit is switched, so a skipped bind may leave another unit active. Code
  // that needs `unit` active must call activeTexture itself.
  if (!change(&_textures[unit], texture)) return;
  activeTexture(unit);
  glBindTexture(GL_TEXTURE_2D, texture);
}

void GLStateCache::forgetTexture(unsigned int texture) {
  // One texture can be bound on several units, so the loop does not stop at the first match.
  for (unsigned int& bound : _textures) {
    if (bound == texture) bound = kUnknown;
  }
}

void GLStateCache::blendFunc(unsigned int src, unsigned int dst) {
  const bool off = src == GL_ONE && dst == GL_ZERO;
  if (change(&_blend, !off)) {
    if (off) {
      glDisable(GL_BLEND);
    } else {
      glEnable(GL_BLEND);
    }
  }
  // The remembered factors survive while blending is off, so returning to the same pair needs only
  // glEnable. One request can therefore count twice, for the switch and for the factors.
  if (off) return;
  if (_blendSrc == src && _blendDst == dst) {
    ++_skipped;
    return;
  }
  ++_issued;
  _blendSrc = src;
  _blendDst = dst;
  glBlendFunc(src, dst);
}

void GLStateCache::setDepthTest(bool on) {
  if (!change(&_depthTest, on)) return;
  if (on) {
    glEnable(GL_DEPTH_TEST);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
}

void GLStateCache::setStencilTest(bool on) {
  if (!change(&_stencilTest, on)) return;
  if (on) {
    glEnable(GL_STENCIL_TEST);
  } else {
    glDisable(GL_STENCIL_TEST);
  }
}

void GLStateCache::bindArrayBuffer(unsigned int buffer) {
  if (change(&_arrayBuffer, buffer)) glBindBuffer(GL_ARRAY_BUFFER, buffer);
}

void GLStateCache::bindElementArrayBuffer(unsigned int buffer) {
  if (change(&_elementBuffer, buffer)) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
}

void GLStateCache::forgetBuffer(unsigned int buffer) {
  // Both are tested because one buffer name may be bound to both targets.
  if (_arrayBuffer == buffer) _arrayBuffer = kUnknown;
  if (_elementBuffer == buffer) _elementBuffer = kUnknown;
}

void GLStateCache::enableVertexAttribs(uint32_t mask) {
  if (_attribsKnown && _attribs == mask) {
    ++_skipped;
    return;
  }
  ++_issued;
  for (int i = 0; i < kMaxVertexAttribs; ++i) {
    const uint32_t bit = 1u << i;
    const bool wanted = (mask & bit) != 0;
    // With a known mask only differing arrays are touched: going from 0b0011 to 0b0110 disables 0,
    // enables 2 and leaves 1. With an unknown mask all 16 are set explicitly.
    if (_attribsKnown && ((_attribs & bit) != 0) == wanted) continue;
    if (wanted) {
      glEnableVertexAttribArray(i);
    } else {
      glDisableVertexAttribArray(i);
    }
  }
  _attribs = mask;
  _attribsKnown = true;
}

void GLStateCache::bindFramebuffer(unsigned int framebuffer) {
  if (change(&_framebuffer, framebuffer)) glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

void GLStateCache::forgetFramebuffer(unsigned int framebuffer) {
  if (_framebuffer == framebuffer) _framebuffer = kUnknown;
}

void GLStateCache::viewport(int x, int y, int width, int height) {
  if (_viewportKnown && _viewport[0] == x && _viewport[1] == y && _viewport[2] == width &&
      _viewport[3] == height) {
    ++_skipped;
    return;
  }
  ++_issued;
  _viewport[0] = x;
  _viewport[1] = y;
  _viewport[2] = width;
  _viewport[3] = height;
  _viewportKnown = true;
  glViewport(x, y, width, height);
}

bool GLStateCache::getViewport(int* rect4) const {
  // On false `rect4` is left unwritten; otherwise it needs room for four ints.
  if (!_viewportKnown) return false;
  for (int i = 0; i < 4; ++i) rect4[i] = _viewport[i];
  return true;
}

}  // namespace gale
