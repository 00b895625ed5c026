#pragma once

// The hand-written GL baseline of the drawing benchmarks: quads of one size in a grid, drawn from
// one vertex and one index buffer filled once with the texture-colour program.
#include <GL/glew.h>

#include <cstdint>
#include <vector>

#include "engine/base/Director.h"
#include "engine/platform/GLViewImpl.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/VertexTypes.h"

namespace bench {

constexpr float kQuadSize = 8.0f;
constexpr int kColumns = 50;

// Where quad i sits: a grid of kColumns columns over the window, rows wrapping back to the bottom.
inline gale::Vec2 quadPosition(int i) {
  const int column = i % kColumns;
  const int row = (i / kColumns) % 88;
  return gale::Vec2(static_cast<float>(column) * kQuadSize, static_cast<float>(row) * kQuadSize);
}

// The same quads from one vertex and one index buffer filled once, with the texture-colour
// program: one draw call, or one per quad when the textures alternate. Or, with a texture-set
// program (see gale::TextureSetPrograms), quads of several alternating textures in one call,
// each vertex's slot in a third buffer filled once.
class HandWrittenQuads {
 public:
  HandWrittenQuads(int quads) : _quads(quads) {
    std::vector<gale::V3F_C4B_T2F> vertices;
    for (int i = 0; i < quads; ++i) {
      gale::V3F_C4B_T2F_Quad quad;
      const gale::Color4B white(255, 255, 255, 255);
      quad.tl = {gale::Vec3(0, kQuadSize, 0), white, {0, 0}};
      quad.bl = {gale::Vec3(0, 0, 0), white, {0, 1}};
      quad.tr = {gale::Vec3(kQuadSize, kQuadSize, 0), white, {1, 0}};
      quad.br = {gale::Vec3(kQuadSize, 0, 0), white, {1, 1}};
      const gale::Vec2 at = quadPosition(i);
      quad = gale::transformQuad(gale::Mat4::createTranslation(at.x, at.y, 0), quad);
      const auto base = static_cast<uint32_t>(vertices.size());
      vertices.insert(vertices.end(), {quad.tl, quad.bl, quad.tr, quad.br});
      for (unsigned short index : gale::kQuadIndices) _indices.push_back(base + index);
    }
    glGenBuffers(3, _buffers);
    glBindBuffer(GL_ARRAY_BUFFER, _buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof vertices[0]),
                 vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(_indices.size() * 4),
                 _indices.data(), GL_STATIC_DRAW);
  }
  ~HandWrittenQuads() { glDeleteBuffers(3, _buffers); }

  void frame(gale::GLViewImpl* view, gale::Texture2D* const textures[2]) {
    begin(gale::GLProgramCache::getInstance()->getGLProgram(
        gale::GLProgram::SHADER_NAME_TEXTURE_COLOR));
    glActiveTexture(GL_TEXTURE0);
    if (textures[0] == textures[1]) {
      glBindTexture(GL_TEXTURE_2D, textures[0]->getName());
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(_indices.size()), GL_UNSIGNED_INT, nullptr);
    } else {
      for (int i = 0; i < _quads; ++i) {
        glBindTexture(GL_TEXTURE_2D, textures[i % 2]->getName());
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(static_cast<uintptr_t>(i) * 6 * 4));
      }
    }
    end(view);
  }

  // Quad i shows textures[i % size] through `program` (its samplers on units 0, 1, ...; the
  // slot in attribute `slotAttrib`), all quads in one draw call.
  void frameOfSet(gale::GLViewImpl* view, gale::GLProgram* program, GLuint slotAttrib,
                  const std::vector<gale::Texture2D*>& textures) {
    if (_slotTextures != textures.size()) {
      std::vector<float> slots;
      for (int i = 0; i < _quads; ++i)
        slots.insert(slots.end(), 4, static_cast<float>(static_cast<size_t>(i) % textures.size()));
      glBindBuffer(GL_ARRAY_BUFFER, _buffers[2]);
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(slots.size() * sizeof(float)),
                   slots.data(), GL_STATIC_DRAW);
      _slotTextures = textures.size();
    }
    begin(program);
    glBindBuffer(GL_ARRAY_BUFFER, _buffers[2]);
    glEnableVertexAttribArray(slotAttrib);
    glVertexAttribPointer(slotAttrib, 1, GL_FLOAT, GL_FALSE, sizeof(float), nullptr);
    for (size_t unit = textures.size(); unit-- > 0;) {
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
      glBindTexture(GL_TEXTURE_2D, textures[unit]->getName());
    }
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(_indices.size()), GL_UNSIGNED_INT, nullptr);
    glDisableVertexAttribArray(slotAttrib);
    end(view);
  }

 private:
  // Clears the window and sets up `program` with the quads' vertex layout and premultiplied
  // blending.
  void begin(gale::GLProgram* program) {
    const gale::Mat4 projection =
        gale::Director::getInstance()->getMatrix(gale::MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glUseProgram(program->getProgram());
    glUniformMatrix4fv(program->getBuiltinUniformLocation(gale::GLProgram::UNIFORM_MVP_MATRIX), 1,
                       GL_FALSE, projection.m);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBindBuffer(GL_ARRAY_BUFFER, _buffers[0]);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffers[1]);
    const GLsizei stride = sizeof(gale::V3F_C4B_T2F);
    for (GLuint attribute = 0; attribute < 3; ++attribute) glEnableVertexAttribArray(attribute);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(12));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(16));
  }

  void end(gale::GLViewImpl* view) {
    glFinish();
    view->swapBuffers();
    // The renderer must not trust what it last set.
    gale::GLStateCache::getInstance().invalidate();
  }

  int _quads;
  GLuint _buffers[3] = {0, 0, 0};  // vertices, indices, texture slots
  size_t _slotTextures = 0;        // what the slot buffer holds slots for
  std::vector<uint32_t> _indices;
};

}  // namespace bench
