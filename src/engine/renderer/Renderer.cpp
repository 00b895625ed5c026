/*
 * Gathers drawing commands into the queues of a frame and later merges neighbouring triangles into
 * shared GL draws. addCommand copies what drawing needs into the frame being filled, and a group
 * command opens a queue of its own, drawn at the group's place in its parent. render switches
 * adding to the other of two frames, then runPass sorts the queues, numbers their indices, plans
 * batches, uploads the buffers and walks the queues. During that walk a Pass keeps the stack of
 * surfaces, and GL state goes mostly through GLStateCache, which is invalidated after foreign code
 * has run.
 */
#include "engine/renderer/Renderer.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/platform/GLView.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/RenderCommand.h"
#include "engine/renderer/RenderTarget.h"
#include "engine/renderer/Texture2D.h"

namespace gale {

namespace {

// Constants rather than enum values, because queue entries are compared with them and drawQueue
// uses them as case labels.
constexpr int kTriangles = static_cast<int>(RenderCommand::Type::TRIANGLES);
constexpr int kCustom = static_cast<int>(RenderCommand::Type::CUSTOM);
constexpr int kGroup = static_cast<int>(RenderCommand::Type::GROUP);
constexpr int kBeginTarget = static_cast<int>(RenderCommand::Type::BEGIN_TARGET);
constexpr int kEndTarget = static_cast<int>(RenderCommand::Type::END_TARGET);

// Bit n stands for vertex attribute n. bindVertexLayout adds the slot attribute's bit when a batch
// mixes textures.
constexpr uint32_t kStandardAttribs = (1u << GLProgram::VERTEX_ATTRIB_POSITION) |
                                      (1u << GLProgram::VERTEX_ATTRIB_COLOR) |
                                      (1u << GLProgram::VERTEX_ATTRIB_TEX_COORD);
constexpr size_t kMinBufferBytes = 64 * 1024;

constexpr MATRIX_STACK_TYPE kModelView = MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW;
constexpr MATRIX_STACK_TYPE kProjection = MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION;

// Pops `type` back to `depth` levels (what a function that pushed more than it popped left).
void restoreStackDepth(Director* director, MATRIX_STACK_TYPE type, size_t depth) {
  while (director->getMatrixStackDepth(type) > depth) director->popMatrix(type);
}

// Fills a GL buffer with `bytes`, growing its storage (to at least twice the old size) only when
// they do not fit; otherwise the storage is reused, which costs the software rasteriser no new
// memory per frame.
void fillBuffer(GLenum target, size_t* capacity, const void* data, size_t bytes) {
  // Starting from a capacity of 0, 1,000 bytes give 65,536 through the minimum; 70,000 bytes later
  // do not fit and give max(70,000, 131,072) = 131,072.
  if (bytes > *capacity) {
    *capacity = std::max({bytes, *capacity * 2, kMinBufferBytes});
    // Allocates storage without contents; the call below writes them. The buffer that `capacity`
    // describes must already be bound to `target`.
    glBufferData(target, static_cast<GLsizeiptr>(*capacity), nullptr, GL_STREAM_DRAW);
  }
  glBufferSubData(target, 0, static_cast<GLsizeiptr>(bytes), data);
}

}  // namespace

// The state of one drawing of a queue.
struct Renderer::Pass {
  // During render this is not the frame that addCommand fills, so references into its vectors stay
  // valid while custom functions add commands.
  Frame& frame;
  // The window (or whatever was bound when the pass began), then each target begun.
  std::vector<Surface> surfaces;
  // Depth of the director's projection stack below each begun target's projection.
  std::vector<size_t> projectionDepths;
  // When false, triangle batches are skipped, while targets and custom functions still run.
  bool buffersReady = false;
  // Cleared after code that may have changed GL state, which makes the next batch send its vertex
  // layout again.
  bool layoutBound = false;
  bool slotsBound = false;  // the layout bound has the texture slots
};

Renderer::Renderer() = default;

Renderer::~Renderer() {
  _afterFrame.clear();
  clearFrame(_frames[0]);
  clearFrame(_frames[1]);
  // The buffer names mean something only in the context they were generated in; in a later one the
  // same numbers could be other objects.
  if (GLStateCache::getInstance().isCurrent(_glGeneration)) {
    for (unsigned int* buffer : {&_vertexBuffer, &_indexBuffer, &_slotBuffer}) {
      if (*buffer == 0) continue;
      // GL can give a deleted name out again, so the cache must not go on remembering it.
      GLStateCache::getInstance().forgetBuffer(*buffer);
      glDeleteBuffers(1, buffer);
    }
  }
}

// --- Frame ---------------------------------------------------------------------------------------

void Renderer::beginFrame(bool canDraw) {
  if (_groupStack.size() > 1) {
    // A render texture begun between frames and not ended: the frame's drawing must not go there.
    log("Renderer::beginFrame: %zu group(s) pushed and not popped; popped now",
        _groupStack.size() - 1);
    _groupStack.resize(1);
    // Each place that moves the serial (here, render and discardQueued) also leaves just the
    // bottom entry on the group stack, so a changed serial means that groups pushed earlier are no
    // longer current.
    ++_renderSerial;
  }
  // While suspended, clear does nothing, and render and runGroupNow throw their commands away
  // undrawn.
  _suspended = !canDraw;
  _frameBatches = 0;
  _frameVertices = 0;
  GLStateCache& cache = GLStateCache::getInstance();
  if (!cache.hasContext()) return;
  // Code outside the renderer may have used GL since the last frame. The depth test is sent after
  // this, so that it is not compared with a stale value.
  cache.invalidate();
  if (canDraw) setDepthTest(_depthTest);
}

void Renderer::endFrame() {
  // Copied so that the finished totals stay readable while the next beginFrame counts from 0
  // again.
  _lastBatches = _frameBatches;
  _lastVertices = _frameVertices;
}

void Renderer::clear(unsigned int clearFlags, const Color4F& color, float depth, int stencil) {
  GLStateCache& cache = GLStateCache::getInstance();
  if (!cache.hasContext() || _suspended) return;
  // Framebuffer 0 stays bound afterwards, and runPass takes the framebuffer it finds bound as its
  // bottom surface.
  cache.bindFramebuffer(0);
  glClearColor(color.r, color.g, color.b, color.a);
  glClearDepth(depth);
  glClearStencil(stencil);
  // glClear with a bit outside these three raises an error and clears nothing, so other bits are
  // masked off.
  glClear(clearFlags & (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
}

void Renderer::setDepthTest(bool on) {
  // Remembered even without a context; beginFrame applies it once there is one.
  _depthTest = on;
  GLStateCache& cache = GLStateCache::getInstance();
  if (!cache.hasContext()) return;
  cache.setDepthTest(on);
  // GL's default, GL_LESS, would reject a fragment at the depth already stored. With GL_LEQUAL,
  // things drawn at equal depth cover each other in drawing order.
  if (on) glDepthFunc(GL_LEQUAL);
}

void Renderer::setAlphaBlending(bool on) {
  GLStateCache& cache = GLStateCache::getInstance();
  if (!cache.hasContext()) return;
  if (on) {
    // Source factor GL_ONE expects colours already multiplied by their alpha. Half-transparent red
    // (0.5, 0, 0, 0.5) over white gives red 0.5 + 1 * 0.5 = 1, and green and blue 0 + 1 * 0.5 =
    // 0.5.
    cache.blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    // The source replaces the destination, which looks like blending switched off without touching
    // the GL_BLEND switch.
    cache.blendFunc(GL_ONE, GL_ZERO);
  }
}

// --- Commands ------------------------------------------------------------------------------------

int Renderer::getCurrentRenderQueueID() const { return _groupStack.back(); }

// Uses the innermost pushed group. popGroup and the resets keep the bottom entry of the stack, so
// there is a queue to add to even when no group is pushed.
void Renderer::addCommand(RenderCommand* command) {
  addCommand(command, getCurrentRenderQueueID());
}

// The frame does not keep the command pointer: each case copies what drawing needs, and the
// objects it points to are retained by the frame. A refused command is logged and leaves the
// queues as they were.
void Renderer::addCommand(RenderCommand* command, int renderQueueID) {
  if (command == nullptr) {
    log("Renderer::addCommand: the command is null");
    return;
  }
  // runGroupNow draws the very frame that is being filled. Adding here could reallocate the
  // vectors that runPass is walking by reference; render avoids this by switching frames first.
  if (_runningGroupNow) {
    log("Renderer::addCommand: a command added while a group is drawn at once is dropped");
    return;
  }
  Frame& frame = _frames[_submit];
  // Ids are positions in this frame's queue list, so a group's id is good only until the frame is
  // cleared and cut back to queue 0.
  if (renderQueueID < 0 || static_cast<size_t>(renderQueueID) >= frame.queues.size()) {
    log("Renderer::addCommand: no render queue %d", renderQueueID);
    return;
  }
  const float order = command->getGlobalOrder();
  switch (command->getType()) {
    case RenderCommand::Type::TRIANGLES:
      addTriangles(frame, renderQueueID, *command);
      return;
    case RenderCommand::Type::CUSTOM: {
      const auto& custom = static_cast<const CustomCommand&>(*command);
      // The owner is retained beside the copied function until clearFrame, so it still exists when
      // the function runs.
      frame.customs.push_back({custom.func, custom.getModelView(), custom.hasModelView(),
                               RefPtr<Ref>(custom.getOwner())});
      frame.queues[renderQueueID].push_back(
          {kCustom, order, static_cast<uint32_t>(frame.customs.size() - 1)});
      return;
    }
    case RenderCommand::Type::GROUP: {
      auto* group = static_cast<GroupCommand*>(command);
      // The id is the number of queues so far: with queues 0 and 1 present, the group gets 2. It
      // is therefore higher than its parent's id, which rules out cycles. The parent stores the id
      // and no reference, as growing the list can move the queues.
      group->_renderQueueID = static_cast<int>(frame.queues.size());
      frame.queues.emplace_back();
      frame.queues[renderQueueID].push_back(
          {kGroup, order, static_cast<uint32_t>(group->_renderQueueID)});
      return;
    }
    case RenderCommand::Type::BEGIN_TARGET: {
      const auto& begin = static_cast<const BeginTargetCommand&>(*command);
      if (begin.getTarget() == nullptr) {
        log("Renderer::addCommand: a target command without a target is refused");
        return;
      }
      const int* viewport = begin.getViewport();
      frame.targets.push_back({RefPtr<RenderTarget>(begin.getTarget()),
                               begin.getProjection(),
                               begin.getClearFlags(),
                               begin.getClearColor(),
                               begin.getClearDepth(),
                               begin.getClearStencil(),
                               begin.hasViewport(),
                               {viewport[0], viewport[1], viewport[2], viewport[3]}});
      // Begin and end entries are sorted like the others. A command between them with a different
      // global order can therefore move out of the target, while equal orders keep their place.
      frame.queues[renderQueueID].push_back(
          {kBeginTarget, order, static_cast<uint32_t>(frame.targets.size() - 1)});
      return;
    }
    case RenderCommand::Type::END_TARGET:
      // The index is not used: an end closes whichever target was begun last.
      frame.queues[renderQueueID].push_back({kEndTarget, order, 0});
      return;
  }
}

// Checks the data, then appends it to arrays shared by the whole frame. Nothing is appended until
// the checks have passed, so a refused command leaves no stray vertices or indices behind.
void Renderer::addTriangles(Frame& frame, int queue, const RenderCommand& command) {
  const auto& triangles = static_cast<const TrianglesCommand&>(command);
  const TrianglesCommand::Triangles& data = triangles.getTriangles();
  if (data.verts == nullptr || data.indices == nullptr || data.vertCount <= 0 ||
      data.indexCount <= 0 || data.indexCount % 3 != 0) {
    log("Renderer::addCommand: refused triangles of %d vertices and %d indices", data.vertCount,
        data.indexCount);
    return;
  }
  // Vertices of different commands lie side by side, so an index past the end would pick up
  // another command's vertex. With 4 vertices the highest index allowed is 3. The check above
  // ensures that there is an element to find.
  const unsigned short highest = *std::max_element(data.indices, data.indices + data.indexCount);
  if (highest >= data.vertCount) {
    log("Renderer::addCommand: refused triangles with index %d of %d vertices", highest,
        data.vertCount);
    return;
  }
  GLProgramState* state = triangles.getGLProgramState();
  if (state == nullptr || state->getGLProgram() == nullptr) {
    // Reported once per renderer, since such a command would probably come back frame after frame
    // and flood the log.
    if (!_reportedMissingProgram) {
      _reportedMissingProgram = true;
      log("Renderer: a triangles command without a program is skipped");
    }
    return;
  }
  Texture2D* texture = triangles.getTexture();
  // TrianglesEntry has plain pointers, so the frame retains the objects here. Only the previous
  // one is compared, which is cheap for runs: A, A, B, A is held as A, B, A, and the repeated
  // reference does no harm.
  if (state != frame.lastHeldState) {
    frame.held.emplace_back(state);
    frame.lastHeldState = state;
  }
  if (texture != nullptr && texture != frame.lastHeldTexture) {
    frame.held.emplace_back(texture);
    frame.lastHeldTexture = texture;
  }
  // Indices are rebased onto the shared array: with 100 vertices already there, 0, 1, 2 become
  // 100, 101, 102. They widen to 32 bits because a frame can hold more than the 65,536 vertices
  // that a short can address.
  const auto base = static_cast<uint32_t>(frame.vertices.size());
  frame.vertices.insert(frame.vertices.end(), data.verts, data.verts + data.vertCount);
  const auto firstIndex = static_cast<uint32_t>(frame.indices.size());
  frame.indices.resize(firstIndex + static_cast<size_t>(data.indexCount));
  uint32_t* indices = frame.indices.data() + firstIndex;
  for (int i = 0; i < data.indexCount; ++i) indices[i] = base + data.indices[i];
  // The last four numbers are starting values; numberDrawIndices and planBatches work out what
  // drawing needs.
  frame.triangles.push_back({state, texture, triangles.getBlendFunc(), firstIndex,
                             static_cast<uint32_t>(data.indexCount),
                             static_cast<uint32_t>(data.vertCount), base, 0, 1, 0, 0});
  frame.queues[queue].push_back(
      {kTriangles, triangles.getGlobalOrder(), static_cast<uint32_t>(frame.triangles.size() - 1)});
}

// The group's command must be added before this, because adding it creates the queue. Queue 0 is
// refused, being the root and not a group.
void Renderer::pushGroup(int renderQueueID) {
  const Frame& frame = _frames[_submit];
  if (renderQueueID <= 0 || static_cast<size_t>(renderQueueID) >= frame.queues.size()) {
    log("Renderer::pushGroup: no render queue %d", renderQueueID);
    return;
  }
  _groupStack.push_back(renderQueueID);
}

void Renderer::popGroup() {
  // The bottom entry must stay, as getCurrentRenderQueueID reads the back of the stack without a
  // check.
  if (_groupStack.size() <= 1) {
    log("Renderer::popGroup: no group is pushed");
    return;
  }
  _groupStack.pop_back();
}

// Clearing the vectors keeps their capacity, so the next frame can refill them without allocating.
// The objects in `held`, the custom owners and the targets lose the frame's reference here, so
// this must come after drawing.
void Renderer::clearFrame(Frame& frame) {
  frame.triangles.clear();
  frame.customs.clear();
  frame.targets.clear();
  frame.vertices.clear();
  frame.indices.clear();
  frame.textureSets.clear();
  frame.slots.clear();
  frame.held.clear();
  // Must be reset together with `held`. Otherwise a state met again in the next frame would look
  // retained already and be drawn without a reference.
  frame.lastHeldState = nullptr;
  frame.lastHeldTexture = nullptr;
  // Drops the group queues, and makes the root queue if the frame has none yet.
  frame.queues.resize(1);
  frame.queues[0].clear();
}

// --- Drawing -------------------------------------------------------------------------------------

void Renderer::render() {
  // runPass sets the flag, so this catches a custom function that calls render.
  if (_processing) {
    log("Renderer::render: refused inside a render; the commands wait for the next one");
    return;
  }
  if (_groupStack.size() > 1) {
    log("Renderer::render: %zu group(s) pushed and not popped; popped now", _groupStack.size() - 1);
    _groupStack.resize(1);
  }
  // Taken before the switch below, so the reference goes on naming the frame to draw and then
  // clear.
  Frame& frame = _frames[_submit];
  ++_renderSerial;
  // Commands added from now on (by custom commands) go to the other frame.
  _submit ^= 1;
  // Without a context, or while suspended, the commands are not saved for later: clearFrame drops
  // them just the same.
  if (GLStateCache::getInstance().hasContext() && !_suspended) runPass(frame, 0);
  clearFrame(frame);
}

// Draws one group's queue ahead of the frame, into whatever framebuffer is bound. Its vertices and
// indices stay in the frame until render clears it; only the queue is emptied.
void Renderer::runGroupNow(int renderQueueID) {
  if (_processing) {
    log("Renderer::runGroupNow: refused inside a render; the group is drawn with the frame");
    return;
  }
  Frame& frame = _frames[_submit];
  if (renderQueueID <= 0 || static_cast<size_t>(renderQueueID) >= frame.queues.size()) {
    log("Renderer::runGroupNow: no render queue %d", renderQueueID);
    return;
  }
  if (GLStateCache::getInstance().hasContext() && !_suspended) {
    // The submit frame is not switched here, so addCommand has to drop new commands for as long as
    // this is set.
    _runningGroupNow = true;
    runPass(frame, renderQueueID);
    _runningGroupNow = false;
  }
  // Drawn: its group command (if queued) finds it empty. The references go with the frame.
  frame.queues[renderQueueID].clear();
}

void Renderer::discardQueued() {
  ++_renderSerial;
  _groupStack.resize(1);
  // Clears just the frame being filled; during a render the other one is still being walked.
  clearFrame(_frames[_submit]);
  // Emptied by a swap, so that the functions are destroyed after `_afterFrame` is empty. A
  // destructor that queues more work then finds a valid list.
  std::vector<std::function<void()>> dropped;
  dropped.swap(_afterFrame);
}

void Renderer::queueAfterFrame(std::function<void()> work) {
  // An empty function is left out because calling it would throw.
  if (work) _afterFrame.push_back(std::move(work));
}

void Renderer::runAfterFrame() {
  if (_afterFrame.empty()) return;
  std::vector<std::function<void()>> batch;
  // Work queued by the functions below lands in the emptied member and waits for the next call. It
  // can neither disturb this loop nor keep it running for ever.
  batch.swap(_afterFrame);
  for (auto& work : batch) work();
}

void Renderer::runPass(Frame& frame, int queue) {
  _processing = true;
  // The steps depend on each other: numbering follows the sorted order, planning decides the
  // texture slots, and the upload needs both the final indices and the slots.
  sortQueues(frame, queue);
  uint32_t indexCount = 0;
  bool inOrder = true;
  numberDrawIndices(frame, queue, &indexCount, &inOrder);
  // Commands drawn in the order they were added (no z order, no groups out of turn) have their
  // indices in draw order already.
  const uint32_t* drawIndices = frame.indices.data();
  if (!inOrder) {
    _drawIndices.clear();
    copyDrawIndices(frame, queue, &_drawIndices);
    drawIndices = _drawIndices.data();
  }
  // Cleared for each pass, since runGroupNow may have planned batches in this same frame already.
  frame.textureSets.clear();
  frame.slots.clear();
  planBatches(frame, queue, _textureSetPrograms.maxTextures());

  GLStateCache& cache = GLStateCache::getInstance();
  cache.invalidate();
  Pass pass{frame, {}, {}, false, false};
  Surface base{0, {0, 0, 0, 0}, true};
  GLint framebuffer = 0;
  // Asked of GL and not of the cache, which has just been invalidated. The pass returns to this
  // framebuffer and viewport at its end.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  glGetIntegerv(GL_VIEWPORT, base.viewport);
  base.framebuffer = static_cast<unsigned int>(framebuffer);
  pass.surfaces.push_back(base);
  // Without indices there is nothing to upload, and that counts as ready.
  pass.buffersReady = indexCount == 0 || upload(frame, drawIndices, indexCount);

  drawQueue(pass, queue);
  if (pass.surfaces.size() > 1) {
    log("Renderer: %zu render target(s) begun and not ended; ended at the end of the frame",
        pass.surfaces.size() - 1);
    while (pass.surfaces.size() > 1) endTarget(pass);
  }
  useSurface(pass.surfaces.front());
  _processing = false;
}

void Renderer::sortQueues(Frame& frame, int queue) {
  std::vector<QueueEntry>& entries = frame.queues[queue];
  const auto byOrder = [](const QueueEntry& a, const QueueEntry& b) {
    return a.globalOrder < b.globalOrder;
  };
  // Most queues are all at global z 0: no sorting needed.
  if (!std::is_sorted(entries.begin(), entries.end(), byOrder)) {
    // Stability keeps commands of equal order as they were added: orders 1 (A), 0 (B), 1 (C) are
    // drawn B, A, C.
    std::stable_sort(entries.begin(), entries.end(), byOrder);
  }
  for (const QueueEntry& entry : entries) {
    // A group is sorted within itself, so a global order inside it ranks against its siblings and
    // not against commands outside. The recursion ends because a group's queue id is higher than
    // its parent's.
    if (entry.type == kGroup) sortQueues(frame, static_cast<int>(entry.index));
  }
}

// Walks the queues in draw order and gives each triangles entry its place in the index buffer. If
// A (6 indices, from 0) and B (3 indices, from 6) are drawn B first, B gets place 0 and A gets 3,
// and `inOrder` turns false.
void Renderer::numberDrawIndices(Frame& frame, int queue, uint32_t* next, bool* inOrder) {
  for (const QueueEntry& entry : frame.queues[queue]) {
    if (entry.type == kGroup) {
      numberDrawIndices(frame, static_cast<int>(entry.index), next, inOrder);
    } else if (entry.type == kTriangles) {
      TrianglesEntry& triangles = frame.triangles[entry.index];
      triangles.drawFirst = *next;
      // runGroupNow usually ends up here too: a group whose indices start at 600 is numbered from
      // 0, so its indices are copied.
      if (triangles.firstIndex != *next) *inOrder = false;
      *next += triangles.indexCount;
    }
  }
}

// Has to visit the entries in the same order as numberDrawIndices, or `drawFirst` would point at
// another command's indices.
void Renderer::copyDrawIndices(const Frame& frame, int queue, std::vector<uint32_t>* drawIndices) {
  for (const QueueEntry& entry : frame.queues[queue]) {
    if (entry.type == kGroup) {
      copyDrawIndices(frame, static_cast<int>(entry.index), drawIndices);
    } else if (entry.type == kTriangles) {
      const TrianglesEntry& triangles = frame.triangles[entry.index];
      const uint32_t* first = frame.indices.data() + triangles.firstIndex;
      drawIndices->insert(drawIndices->end(), first, first + triangles.indexCount);
    }
  }
}

// Splits a queue into batches and notes each one in its first triangles entry. Custom commands,
// targets and groups end a batch, as they may change the surface or GL state or draw in between.
void Renderer::planBatches(Frame& frame, int queue, int maxTextures) {
  const std::vector<QueueEntry>& entries = frame.queues[queue];
  const size_t count = entries.size();
  for (size_t i = 0; i < count;) {
    const QueueEntry& entry = entries[i];
    if (entry.type != kTriangles) {
      if (entry.type == kGroup) planBatches(frame, static_cast<int>(entry.index), maxTextures);
      ++i;
      continue;
    }
    TrianglesEntry& first = frame.triangles[entry.index];
    first.textureSetCount = 0;
    size_t end = i + 1;
    if (maxTextures >= 2 && joinsTextureSet(first))
      end = gatherTextureSet(frame, entries, i, maxTextures);
    // Also reached when gatherTextureSet formed no set; the batch then grows from the end it
    // returned, as long as the material stays the same.
    if (first.textureSetCount == 0) {
      // Consecutive commands of one material: their indices follow each other in the buffer.
      while (end < count && entries[end].type == kTriangles &&
             sameMaterial(first, frame.triangles[entries[end].index]))
        ++end;
    }
    // Read from the first entry only; drawQueue skips the rest. A batch over entries 2, 3 and 4
    // has i = 2 and end = 5, so 3 entries.
    first.batchEntries = static_cast<uint32_t>(end - i);
    i = end;
  }
}

// drawTextureSet draws with a program of its own and applies none of a state's values, so a state
// with uniforms or attributes must stay out of a set.
bool Renderer::joinsTextureSet(const TrianglesEntry& entry) {
  const GLProgramState* state = entry.programState;
  return entry.texture && !entry.texture->hasMipmaps() && state->getUniformCount() == 0 &&
         state->getVertexAttribCount() == 0 &&
         state->getGLProgram()->getTextureSetKind() != GLProgram::TextureSetKind::None;
}

// Collects entries that differ only in texture, up to `maxTextures` different ones, and returns
// the end of the batch. With a limit of 4, textures A, B, A, C, D, E give the set A, B, C, D with
// slots 0, 1, 0, 2, 3; E starts the next batch.
size_t Renderer::gatherTextureSet(Frame& frame, const std::vector<QueueEntry>& entries,
                                  size_t start, int maxTextures) {
  TrianglesEntry& first = frame.triangles[entries[start].index];
  const GLProgram* program = first.programState->getGLProgram();
  const auto setFirst = static_cast<std::ptrdiff_t>(frame.textureSets.size());
  size_t end = start;
  for (; end < entries.size() && entries[end].type == kTriangles; ++end) {
    const TrianglesEntry& next = frame.triangles[entries[end].index];
    // The first entry needs no test, since planBatches has already checked it.
    if (end > start && (!joinsTextureSet(next) || next.programState->getGLProgram() != program ||
                        next.blendFunc != first.blendFunc))
      break;
    // Fetched anew each time round, because the push_back below can reallocate the vector and
    // invalidate the iterator.
    const auto setBegin = frame.textureSets.begin() + setFirst;
    if (std::find(setBegin, frame.textureSets.end(), next.texture) == frame.textureSets.end()) {
      if (frame.textureSets.end() - setBegin == maxTextures) break;
      frame.textureSets.push_back(next.texture);
    }
  }
  const auto textures = static_cast<int>(frame.textureSets.size()) - static_cast<int>(setFirst);
  // Cutting the list back to `setFirst` removes what was gathered here and leaves the sets of
  // earlier batches alone.
  if (textures < 2) {
    // One texture: an ordinary batch of one material.
    frame.textureSets.resize(static_cast<size_t>(setFirst));
    return end;
  }
  if (_textureSetPrograms.program(program->getTextureSetKind(), textures) == nullptr) {
    // No texture-set form here: one texture at a time.
    frame.textureSets.resize(static_cast<size_t>(setFirst));
    // Gives up the whole run but the first entry; planBatches then adds the neighbours that share
    // its material.
    return start + 1;
  }
  // Each vertex learns its texture's slot.
  if (frame.slots.size() < frame.vertices.size()) frame.slots.resize(frame.vertices.size(), 0.0f);
  const auto setBegin = frame.textureSets.begin() + setFirst;
  for (size_t i = start; i < end; ++i) {
    const TrianglesEntry& entry = frame.triangles[entries[i].index];
    const auto slot =
        static_cast<float>(std::find(setBegin, frame.textureSets.end(), entry.texture) - setBegin);
    // The slots run parallel to the frame's vertices, so one index fetches both. A vertex range
    // belongs to a single command, so this cannot overwrite another command's slots; vertices
    // outside a set keep 0.
    std::fill_n(frame.slots.begin() + entry.firstVertex, entry.vertexCount, slot);
  }
  first.textureSetFirst = static_cast<uint32_t>(setFirst);
  first.textureSetCount = static_cast<uint32_t>(textures);
  return end;
}

// Sends the frame's whole vertex array, even when runGroupNow draws one group, because the indices
// count from the start of that array. Returns false when a needed buffer could not be made.
bool Renderer::upload(const Frame& frame, const uint32_t* drawIndices, size_t indexCount) {
  GLStateCache& cache = GLStateCache::getInstance();
  if (!cache.isCurrent(_glGeneration) || _vertexBuffer == 0) {
    // Buffers of an earlier context are gone with it.
    _vertexBuffer = _indexBuffer = _slotBuffer = 0;
    _vertexCapacity = _indexCapacity = _slotCapacity = 0;
    // Taken over with the new names, so that the next upload in this context reuses them and the
    // destructor may delete them.
    _glGeneration = cache.generation();
    glGenBuffers(1, &_vertexBuffer);
    glGenBuffers(1, &_indexBuffer);
    if (_vertexBuffer == 0 || _indexBuffer == 0) {
      log("Renderer: no GL buffers could be made; triangles are not drawn");
      return false;
    }
  }
  cache.bindArrayBuffer(_vertexBuffer);
  fillBuffer(GL_ARRAY_BUFFER, &_vertexCapacity, frame.vertices.data(),
             frame.vertices.size() * sizeof(V3F_C4B_T2F));
  cache.bindElementArrayBuffer(_indexBuffer);
  fillBuffer(GL_ELEMENT_ARRAY_BUFFER, &_indexCapacity, drawIndices, indexCount * sizeof(uint32_t));
  // No slots means that no texture set was planned, so the slot buffer is neither made nor filled.
  if (frame.slots.empty()) return true;
  if (_slotBuffer == 0) glGenBuffers(1, &_slotBuffer);
  if (_slotBuffer == 0) {
    log("Renderer: no GL buffer could be made for texture slots; triangles are not drawn");
    return false;
  }
  cache.bindArrayBuffer(_slotBuffer);
  fillBuffer(GL_ARRAY_BUFFER, &_slotCapacity, frame.slots.data(),
             frame.slots.size() * sizeof(float));
  return true;
}

void Renderer::drawQueue(Pass& pass, int queue) {
  const std::vector<QueueEntry>& entries = pass.frame.queues[queue];
  const size_t count = entries.size();
  for (size_t i = 0; i < count;) {
    const QueueEntry entry = entries[i];
    ++i;
    switch (entry.type) {
      case kTriangles: {
        const TrianglesEntry& first = pass.frame.triangles[entry.index];
        uint32_t indexCount = first.indexCount;
        uint32_t vertexCount = first.vertexCount;
        // The batch planned from this entry: its indices follow each other in the buffer.
        const size_t end = std::min(count, i - 1 + first.batchEntries);
        // One GL draw covers the batch, so its counts are summed: three entries of 6, 6 and 3
        // indices are drawn as 15 from the first one's `drawFirst`.
        for (; i < end; ++i) {
          const TrianglesEntry& next = pass.frame.triangles[entries[i].index];
          indexCount += next.indexCount;
          vertexCount += next.vertexCount;
        }
        if (first.textureSetCount >= 2) {
          drawTextureSet(pass, first, indexCount, vertexCount);
        } else {
          drawTriangles(pass, first, indexCount, vertexCount);
        }
        break;
      }
      case kCustom:
        runCustom(pass, pass.frame.customs[entry.index]);
        break;
      case kGroup: {
        // A target begun in the group ends with it: a render texture's begin left open (its
        // group popped without an end) must not take the drawing that follows the group.
        const size_t surfaces = pass.surfaces.size();
        drawQueue(pass, static_cast<int>(entry.index));
        if (pass.surfaces.size() > surfaces) {
          log("Renderer: %zu render target(s) begun in a group and not ended; ended with it",
              pass.surfaces.size() - surfaces);
          while (pass.surfaces.size() > surfaces) endTarget(pass);
        }
        break;
      }
      case kBeginTarget:
        beginTarget(pass, pass.frame.targets[entry.index]);
        break;
      case kEndTarget:
        endTarget(pass);
        break;
      default:
        break;
    }
  }
}

// Two states count as one material when their uniform values match, even if they are separate
// objects. Both pointers are set, as addTriangles refuses a command without a state; the textures
// may both be null.
bool Renderer::sameMaterial(const TrianglesEntry& a, const TrianglesEntry& b) const {
  if (a.texture != b.texture || a.blendFunc != b.blendFunc) return false;
  return a.programState == b.programState || a.programState->hasSameUniformValues(*b.programState);
}

// Called before each draw, clear and custom function and not when targets change, which is why
// endTarget only has to pop the stack.
void Renderer::useSurface(const Surface& surface) {
  GLStateCache& cache = GLStateCache::getInstance();
  cache.bindFramebuffer(surface.framebuffer);
  cache.viewport(surface.viewport[0], surface.viewport[1], surface.viewport[2],
                 surface.viewport[3]);
}

void Renderer::bindVertexLayout(Pass& pass, bool withSlots) {
  if (pass.layoutBound && pass.slotsBound == withSlots) return;
  GLStateCache& cache = GLStateCache::getInstance();
  // glVertexAttribPointer records the array buffer bound at the time of the call, so this must
  // come before the pointers, and the slot buffer just before its own.
  cache.bindArrayBuffer(_vertexBuffer);
  const auto stride = static_cast<GLsizei>(sizeof(V3F_C4B_T2F));
  glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(offsetof(V3F_C4B_T2F, vertices)));
  // GL_TRUE scales the colour bytes from 0..255 to 0..1, so 51 arrives in the shader as 0.2.
  glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                        reinterpret_cast<const void*>(offsetof(V3F_C4B_T2F, colors)));
  glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(offsetof(V3F_C4B_T2F, texCoords)));
  uint32_t attribs = kStandardAttribs;
  if (withSlots) {
    cache.bindArrayBuffer(_slotBuffer);
    glVertexAttribPointer(TextureSetPrograms::kSlotAttrib, 1, GL_FLOAT, GL_FALSE, sizeof(float),
                          nullptr);
    attribs |= 1u << TextureSetPrograms::kSlotAttrib;
  }
  cache.enableVertexAttribs(attribs);
  cache.bindElementArrayBuffer(_indexBuffer);
  pass.layoutBound = true;
  pass.slotsBound = withSlots;
}

void Renderer::drawTriangles(Pass& pass, const TrianglesEntry& first, uint32_t indexCount,
                             uint32_t vertexCount) {
  const Surface& surface = pass.surfaces.back();
  if (!surface.usable || !pass.buffersReady) return;
  // Held: a uniform callback may replace the state's program.
  RefPtr<GLProgram> program(first.programState->getGLProgram());
  if (!program) return;
  // use() logs a program that cannot draw (once) and leaves it unused.
  program->use();
  if (!program->isLinked()) return;
  GLStateCache& cache = GLStateCache::getInstance();
  // World-space vertices: the model-view is the identity. The renderer's own vertex layout
  // stands for the state's attributes.
  first.programState->applyGLProgram(Mat4::IDENTITY);
  first.programState->applyUniforms();
  if (first.programState->hasComputedValues()) {
    // Callbacks may have changed any GL state behind the cache's back.
    cache.invalidate();
    pass.layoutBound = false;
    // Current again, keeping the state's values (use() would send the program's own back).
    if (!program->isLinked()) return;
    cache.useProgram(program->getProgram());
  }
  // Surface, layout, texture and blending are set after the uniforms, since a callback above may
  // have changed them.
  useSurface(surface);
  bindVertexLayout(pass, false);
  cache.bindTexture2D(0, first.texture ? first.texture->getName() : 0);
  cache.blendFunc(first.blendFunc.src, first.blendFunc.dst);
  submitDraw(first, indexCount, vertexCount);
}

void Renderer::drawTextureSet(Pass& pass, const TrianglesEntry& first, uint32_t indexCount,
                              uint32_t vertexCount) {
  const Surface& surface = pass.surfaces.back();
  if (!surface.usable || !pass.buffersReady) return;
  // Built when the batch was planned. The default state has no values of its own: only the
  // built-in matrices are set (world-space vertices: an identity model-view).
  GLProgram* program =
      _textureSetPrograms.program(first.programState->getGLProgram()->getTextureSetKind(),
                                  static_cast<int>(first.textureSetCount));
  if (program == nullptr) return;
  program->use();
  program->setUniformsForBuiltins(Mat4::IDENTITY);
  GLStateCache& cache = GLStateCache::getInstance();
  useSurface(surface);
  bindVertexLayout(pass, true);
  // The unit number has to equal the slot that gatherTextureSet wrote into the vertices: the
  // texture at place 2 of the set goes to unit 2.
  for (uint32_t unit = 0; unit < first.textureSetCount; ++unit) {
    cache.bindTexture2D(static_cast<int>(unit),
                        pass.frame.textureSets[first.textureSetFirst + unit]->getName());
  }
  // Unit 0 active again, as after an ordinary batch.
  cache.activeTexture(0);
  cache.blendFunc(first.blendFunc.src, first.blendFunc.dst);
  submitDraw(first, indexCount, vertexCount);
}

// Relies on bindVertexLayout having bound the index buffer, which makes the last argument a byte
// offset: `drawFirst` 3 becomes 12. The vertex count feeds the statistics only.
void Renderer::submitDraw(const TrianglesEntry& first, uint32_t indexCount, uint32_t vertexCount) {
  glDrawElements(
      GL_TRIANGLES, static_cast<GLsizei>(indexCount), GL_UNSIGNED_INT,
      reinterpret_cast<const void*>(static_cast<uintptr_t>(first.drawFirst) * sizeof(uint32_t)));
  ++_frameBatches;
  _frameVertices += vertexCount;
}

void Renderer::runCustom(Pass& pass, const CustomEntry& entry) {
  const Surface& surface = pass.surfaces.back();
  // On an unusable surface the function is not called at all, so whatever else it would do does
  // not happen either.
  if (!surface.usable || !entry.func) return;
  GLStateCache& cache = GLStateCache::getInstance();
  useSurface(surface);
  // The function starts from a clean slate...
  cache.useProgram(0);
  cache.bindArrayBuffer(0);
  cache.bindElementArrayBuffer(0);
  cache.enableVertexAttribs(0);
  Director* director = Director::getInstance();
  // Both depths are read before the model-view is pushed, so the restore below removes that matrix
  // along with any the function left behind.
  const size_t modelViewDepth = director->getMatrixStackDepth(kModelView);
  const size_t projectionDepth = director->getMatrixStackDepth(kProjection);
  if (entry.hasModelView) director->pushMatrix(kModelView, entry.modelView);
  entry.func();
  restoreStackDepth(director, kModelView, modelViewDepth);
  restoreStackDepth(director, kProjection, projectionDepth);
  // ...and may have changed anything.
  cache.invalidate();
  pass.layoutBound = false;
}

void Renderer::beginTarget(Pass& pass, const TargetEntry& entry) {
  RenderTarget* target = entry.target.get();
  Surface surface{target->getFramebuffer(), {0, 0, target->getWidth(), target->getHeight()}, true};
  if (entry.hasViewport) std::copy(entry.viewport, entry.viewport + 4, surface.viewport);
  if (surface.framebuffer == 0) {
    // Made in a context that is gone: what is drawn into it goes nowhere.
    log("Renderer: a render target without a framebuffer in this GL context draws nothing");
    surface.usable = false;
  }
  // Pushed even when unusable: the matching end then has something to pop, and drawing in between
  // is skipped and does not land on the surface below.
  pass.surfaces.push_back(surface);
  Director* director = Director::getInstance();
  // Read before the push, so that endTarget takes off this projection and whatever was pushed on
  // top of it.
  pass.projectionDepths.push_back(director->getMatrixStackDepth(kProjection));
  director->pushMatrix(kProjection, entry.projection);
  const unsigned int clearBits =
      entry.clearFlags & (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  if (surface.usable && clearBits != 0) {
    // The viewport does not limit glClear, so the clear covers the whole target even when the
    // entry has a smaller viewport.
    useSurface(surface);
    glClearColor(entry.clearColor.r, entry.clearColor.g, entry.clearColor.b, entry.clearColor.a);
    glClearDepth(entry.clearDepth);
    glClearStencil(entry.clearStencil);
    glClear(clearBits);
  }
}

void Renderer::endTarget(Pass& pass) {
  // The bottom surface is what runPass found bound and must remain, as drawing reads the back of
  // the stack without a check.
  if (pass.surfaces.size() <= 1) {
    log("Renderer: a render target ended without being begun is ignored");
    return;
  }
  pass.surfaces.pop_back();
  restoreStackDepth(Director::getInstance(), kProjection, pass.projectionDepths.back());
  // Popped together with the surface: there is one depth for each surface above the bottom one.
  pass.projectionDepths.pop_back();
}

// --- Culling and read-back
// -------------------------------------------------------------------------

bool Renderer::checkVisibility(const Mat4& transform, const Size& size) const {
  Director* director = Director::getInstance();
  if (!director->isCullingEnabled()) return true;
  // A corner (x, y, 0, 1) lands at x * c0 + y * c1 + c3 in clip space, cj being column j of
  // projection * transform; only the x, y and w rows of those three columns are needed.
  const Mat4 projection = director->getMatrix(kProjection);
  float columns[3][3];  // c0, c1, c3: x, y, w
  // Serves both as column numbers of the transform and as row numbers of the result. Column 2 is
  // left out because the corners have z = 0, and row 2 because depth is not tested.
  const int used[3] = {0, 1, 3};
  for (int c = 0; c < 3; ++c) {
    // Matrices are stored by columns, so column j starts at element 4 * j.
    const float* t = transform.m + 4 * used[c];
    for (int r = 0; r < 3; ++r) {
      const int row = used[r];
      columns[c][r] = projection.m[row] * t[0] + projection.m[4 + row] * t[1] +
                      projection.m[8 + row] * t[2] + projection.m[12 + row] * t[3];
    }
  }
  const float corners[4][2] = {
      {0, 0}, {size.width, 0}, {0, size.height}, {size.width, size.height}};
  int left = 0, right = 0, below = 0, above = 0;
  for (const auto& corner : corners) {
    float p[3];
    for (int r = 0; r < 3; ++r)
      p[r] = corner[0] * columns[0][r] + corner[1] * columns[1][r] + columns[2][r];
    const float x = p[0], y = p[1], w = p[2];
    // Behind the eye, or not a number: not decidable here, so drawn.
    if (!(w > 0.0f)) return true;
    // A comparison adds 0 or 1, so each counter holds how many corners lie beyond that edge of the
    // clip volume, where x and y run from -w to w.
    left += x < -w;
    right += x > w;
    below += y < -w;
    above += y > w;
  }
  // Hidden only if all four corners are beyond the same edge. With w = 1, x values 1.5, 2, 1.5, 2
  // give right = 4 and the rectangle is culled; -2, 2, -2, 2 give 2 and 2, and it is kept because
  // it spans the view.
  return left < 4 && right < 4 && below < 4 && above < 4;
}

// Returns RGBA bytes, 4 per pixel, or an empty result when there is no context, no size or no
// framebuffer to read.
Renderer::PixelData Renderer::readPixels(RenderTarget* target, bool topDown) const {
  PixelData pixels;
  GLStateCache& cache = GLStateCache::getInstance();
  if (!cache.hasContext()) return pixels;
  if (target != nullptr) {
    pixels.width = target->getWidth();
    pixels.height = target->getHeight();
  } else {
    GLView* view = Director::getInstance()->getOpenGLView();
    const Size size = view != nullptr ? view->getFrameBufferSize() : Size();
    pixels.width = static_cast<int>(size.width);
    pixels.height = static_cast<int>(size.height);
  }
  if (pixels.width <= 0 || pixels.height <= 0) return PixelData();
  // Widened before multiplying, so that a large picture does not overflow int.
  pixels.rgba.resize(static_cast<size_t>(pixels.width) * 4 * static_cast<size_t>(pixels.height));
  if (target != nullptr) {
    if (!readTargetPixels(target, pixels.rgba.data())) return PixelData();
  } else {
    cache.bindFramebuffer(0);
    // Reads the window's back buffer, so this has to happen before the buffers are swapped, after
    // which its contents are undefined.
    glReadBuffer(GL_BACK);
    readBoundPixels(pixels.width, pixels.height, pixels.rgba.data());
  }
  // GL delivers the bottom row first.
  if (topDown) flipRows(&pixels);
  return pixels;
}

// `out` must have room for width * height * 4 bytes; the function cannot check it.
bool Renderer::readTargetPixels(RenderTarget* target, unsigned char* out) const {
  GLStateCache& cache = GLStateCache::getInstance();
  if (target == nullptr || !cache.hasContext()) return false;
  const unsigned int framebuffer = target->getFramebuffer();
  if (framebuffer == 0) {
    log("Renderer::readPixels: the render target has no framebuffer in this GL context");
    return false;
  }
  // Only the read binding changes: switching the draw framebuffer would make a deferring driver
  // execute the frame's pending drawing here, on this thread, before the read.
  GLint readBefore = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBefore);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  readBoundPixels(target->getWidth(), target->getHeight(), out);
  // The previous read binding is put back with a direct GL call, so the bindings end as they began
  // and the cache needs no notice.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readBefore));
  return true;
}

void Renderer::readBoundPixels(int width, int height, unsigned char* out) {
  // Rows are packed without padding. The 4 set afterwards is GL's default, which other code may
  // count on.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

void Renderer::flipRows(PixelData* pixels) {
  const size_t rowBytes = static_cast<size_t>(pixels->width) * 4;
  unsigned char* data = pixels->rgba.data();
  // Swaps in place from both ends. With 5 rows, 0 and 4 then 1 and 3 change places and row 2
  // stays; a single row is left as it is.
  for (int top = 0, bottom = pixels->height - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(data + rowBytes * static_cast<size_t>(top),
                     data + rowBytes * static_cast<size_t>(top + 1),
                     data + rowBytes * static_cast<size_t>(bottom));
  }
}

}  // namespace gale
