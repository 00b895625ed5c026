#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/base/RefPtr.h"
#include "engine/base/Types.h"
#include "engine/math/Geometry.h"
#include "engine/math/Mat4.h"
#include "engine/renderer/TextureSetPrograms.h"
#include "engine/renderer/VertexTypes.h"

namespace gale {

class GLProgramState;
class Ref;
class RenderCommand;
class RenderTarget;
class Texture2D;

// Draws what the scene graph hands it. A visit only adds commands (Node::draw); render() then
// runs the queue in global-z order (stable: equal global z keep the order of addition), with
// group commands running their nested queues in place. The vertices of every triangles command
// go into one vertex buffer that grows as needed and is uploaded once per render; consecutive
// triangles commands of the same material (program and uniform values, texture, blend function)
// become one draw call. Consecutive commands of a default textured program (its shared form:
// a state without values of its own) and one blend function also become one draw call when
// their textures differ: up to the GL implementation's texture units (at most 16) textures are
// bound at once and the program's texture-set form picks each vertex's texture (textures with
// mipmaps excepted, whose level choice needs neighbouring fragments of one texture). GL state
// goes through the GLStateCache.
//
// Commands added while the queue is being drawn (from a custom command) wait for the next
// render(). Without a GL context, or while the window has no area, render() draws nothing and
// drops the queue.
//
// Only the renderer makes GL calls for drawables; a drawable's GL work that batching does not
// cover is a CustomCommand.
class Renderer {
 public:
  // RGBA rows, without padding: row 0 is the top of the picture unless read otherwise.
  struct PixelData {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
  };

  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // --- Frame (called by the director) --------------------------------------------------------
  // Forgets the GL state the cache knew (anything may have run since), pops (logged) groups
  // pushed and left open since the last render, sets the frame's depth test and starts the
  // frame's counters; `canDraw` false (no area to draw on) makes the frame's
  // renders drop their commands.
  void beginFrame(bool canDraw);
  // The counters of the frame become the last frame's.
  void endFrame();
  // Clears the window (framebuffer 0) with the given GL clear bits.
  void clear(unsigned int clearFlags, const Color4F& color, float depth = 1.0f, int stencil = 0);
  void setDepthTest(bool on);
  bool isDepthTest() const { return _depthTest; }
  // (GL_ONE, GL_ONE_MINUS_SRC_ALPHA) blending on, or blending off.
  void setAlphaBlending(bool on);

  // --- Commands --------------------------------------------------------------------------------
  // Into the current queue (the innermost pushed group, else the main queue). A triangles
  // command without vertices, with indices that are out of range or not whole triangles is
  // refused with a log.
  void addCommand(RenderCommand* command);
  void addCommand(RenderCommand* command, int renderQueueID);
  // Later commands go into the group's queue until popGroup().
  void pushGroup(int renderQueueID);
  void popGroup();
  int getCurrentRenderQueueID() const;

  // Draws the queue. A group pushed and not popped is logged and popped first; a target begun and
  // not ended is logged and ended at the end. Refused (logged) from inside a render.
  void render();
  // Draws a group's queue now (a render texture drawn from script outside the frame); its group
  // command, when it was queued, then draws nothing. Refused (logged) inside a render; commands
  // added while it runs are dropped (logged).
  void runGroupNow(int renderQueueID);
  bool isRendering() const { return _processing; }
  // Counts the renders started and the discards: a group queued while it had one value has been
  // drawn or dropped once it has another.
  uint64_t getRenderSerial() const { return _renderSerial; }
  // Drops every queued command and pushed group (a restart), and the work queued to run after
  // the frame.
  void discardQueued();
  // Work that reads what the frame drew (a render texture saved to a file): it runs once the
  // frame's drawing is done, just before the frame is presented (runAfterFrame, called by the
  // director before the buffer swap), so what it hands to another thread is processed while the
  // swap runs. Main thread, in the order queued; work queued while it runs waits for the next
  // frame.
  void queueAfterFrame(std::function<void()> work);
  void runAfterFrame();

  // False when culling is on and the rectangle (0, 0, size) under `transform` lies wholly outside
  // the current projection's view (the director's projection stack).
  bool checkVisibility(const Mat4& transform, const Size& size) const;

  // --- Counters and read-back -----------------------------------------------------------------
  // Draw calls and vertices of the last frame.
  unsigned getDrawnBatches() const { return _lastBatches; }
  unsigned getDrawnVertices() const { return _lastVertices; }
  // For custom commands that draw on their own.
  void addDrawnBatches(unsigned batches) { _frameBatches += batches; }
  void addDrawnVertices(unsigned vertices) { _frameVertices += vertices; }

  // The window's back buffer (target null) or a render target. Empty without a GL context.
  // `topDown` false leaves the rows as GL keeps them (the bottom row first), which saves a pass
  // over the pixels on this thread.
  PixelData readPixels(RenderTarget* target = nullptr, bool topDown = true) const;
  // A render target's pixels, bottom row first, into `out` (width x height x 4 bytes): no
  // allocation, for callers that reuse their buffers. Only the read framebuffer binding changes
  // (and is restored), so the frame's pending drawing into the window is not forced out first.
  // False (logged when the target has no framebuffer here) without a GL context.
  bool readTargetPixels(RenderTarget* target, unsigned char* out) const;
  // Reverses the order of the rows (top first <-> bottom first).
  static void flipRows(PixelData* pixels);

 private:
  std::vector<std::function<void()>> _afterFrame;

  // glReadPixels of the bound framebuffer, rows packed without padding.
  static void readBoundPixels(int width, int height, unsigned char* out);

  struct QueueEntry {
    int type;  // RenderCommand::Type
    float globalOrder;
    uint32_t index;  // into the frame's list of that type; a queue id for groups
  };
  // Its state and texture are held by the frame (Frame::held).
  struct TrianglesEntry {
    GLProgramState* programState;
    Texture2D* texture;  // or none
    BlendFunc blendFunc;
    uint32_t firstIndex;  // into Frame::indices
    uint32_t indexCount;
    uint32_t vertexCount;
    uint32_t firstVertex;  // into Frame::vertices
    uint32_t drawFirst;    // into the uploaded index buffer, set when the queue is drawn
    // Set by planBatches for the first entry of each draw call: the queue entries it draws (this
    // one and those right after it), and, for a draw across textures, its textures (at least 2)
    // in Frame::textureSets.
    uint32_t batchEntries;
    uint32_t textureSetFirst;
    uint32_t textureSetCount;
  };
  struct CustomEntry {
    std::function<void()> func;
    Mat4 modelView;
    bool hasModelView;
    RefPtr<Ref> owner;  // or none
  };
  struct TargetEntry {
    RefPtr<RenderTarget> target;
    Mat4 projection;
    unsigned int clearFlags;
    Color4F clearColor;
    float clearDepth;
    int clearStencil;
    bool hasViewport;
    int viewport[4];
  };
  // Everything queued for one render.
  struct Frame {
    std::vector<std::vector<QueueEntry>> queues{1};
    std::vector<TrianglesEntry> triangles;
    std::vector<CustomEntry> customs;
    std::vector<TargetEntry> targets;
    std::vector<V3F_C4B_T2F> vertices;
    std::vector<uint32_t> indices;
    // The textures of the draws across textures, and each vertex's slot among its draw's
    // textures (empty when no draw goes across textures).
    std::vector<Texture2D*> textureSets;
    std::vector<float> slots;
    // One reference on each program state and texture of the triangles, taken when it differs
    // from the previous command's (runs of one material hold it once).
    std::vector<RefPtr<Ref>> held;
    const Ref* lastHeldState = nullptr;
    const Ref* lastHeldTexture = nullptr;
  };
  // Where drawing goes: a framebuffer and a viewport.
  struct Surface {
    unsigned int framebuffer;
    int viewport[4];
    bool usable;
  };
  struct Pass;

  void addTriangles(Frame& frame, int queue, const RenderCommand& command);
  // Empties the frame (its references go, its storage stays).
  void clearFrame(Frame& frame);
  void sortQueues(Frame& frame, int queue);
  // Numbers each triangles entry's indices in draw order (drawFirst); `inOrder` becomes false
  // when that order is not the order of addition.
  void numberDrawIndices(Frame& frame, int queue, uint32_t* next, bool* inOrder);
  // The indices in draw order, for when they are not in the order of addition.
  void copyDrawIndices(const Frame& frame, int queue, std::vector<uint32_t>* drawIndices);
  // Divides each run of triangles entries into draw calls (batchEntries of each call's first
  // entry): entries of one material, or entries drawn across up to `maxTextures` textures.
  void planBatches(Frame& frame, int queue, int maxTextures);
  // The entries from `start` on that one draw across textures takes (their slots written), or
  // `start` + 1 with no textures recorded when fewer than two textures would be drawn.
  size_t gatherTextureSet(Frame& frame, const std::vector<QueueEntry>& entries, size_t start,
                          int maxTextures);
  // Whether the entry may be drawn across textures with others of its program and blend.
  static bool joinsTextureSet(const TrianglesEntry& entry);
  void drawQueue(Pass& pass, int queue);
  void drawTriangles(Pass& pass, const TrianglesEntry& first, uint32_t indexCount,
                     uint32_t vertexCount);
  void drawTextureSet(Pass& pass, const TrianglesEntry& first, uint32_t indexCount,
                      uint32_t vertexCount);
  // The draw call of a batch, counted.
  void submitDraw(const TrianglesEntry& first, uint32_t indexCount, uint32_t vertexCount);
  void runCustom(Pass& pass, const CustomEntry& entry);
  void beginTarget(Pass& pass, const TargetEntry& entry);
  void endTarget(Pass& pass);
  void useSurface(const Surface& surface);
  // The frame's vertex layout, with the texture slots when `withSlots`.
  void bindVertexLayout(Pass& pass, bool withSlots);
  // Uploads the frame's vertices and the draw-ordered indices; false without buffers.
  bool upload(const Frame& frame, const uint32_t* drawIndices, size_t indexCount);
  void runPass(Frame& frame, int queue);
  bool sameMaterial(const TrianglesEntry& a, const TrianglesEntry& b) const;

  Frame _frames[2];
  int _submit = 0;  // the frame commands are added to; the other one is being drawn
  std::vector<int> _groupStack{0};
  bool _processing = false;
  bool _runningGroupNow = false;
  bool _suspended = false;
  bool _depthTest = false;
  uint64_t _renderSerial = 0;
  std::vector<uint32_t> _drawIndices;

  unsigned int _vertexBuffer = 0;
  unsigned int _indexBuffer = 0;
  unsigned int _slotBuffer = 0;  // made with the first draw across textures
  size_t _vertexCapacity = 0;
  size_t _indexCapacity = 0;
  size_t _slotCapacity = 0;
  TextureSetPrograms _textureSetPrograms;
  unsigned _glGeneration = 0;

  unsigned _frameBatches = 0;
  unsigned _frameVertices = 0;
  unsigned _lastBatches = 0;
  unsigned _lastVertices = 0;
  bool _reportedMissingProgram = false;
};

}  // namespace gale
