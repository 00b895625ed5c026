// Benchmark of labels and draw nodes (a program, not a test). It needs an X server (DISPLAY).
// In one run:
//   (a) a director frame of N TTF labels whose text changes every frame, against the same
//       labels unchanged (goal: within 3x); the same for N labels with an outline of 2, whose
//       letters come with their outlined copies;
//   (b) a director frame of one draw node holding M segments, against the render benchmark's
//       hand-written GL baseline of M quads (goal: within 2x);
//   (c) a new label of 40 characters its font's atlas has not seen (DejaVu Sans, which kerns):
//       laid out, its glyphs rasterised and uploaded (glFinish), with every other character of
//       the font already in the atlas against an atlas that holds one glyph (goal: within 2x).
//   (d) the same 40 new characters placed in an atlas at its start and after 1,500 frames in
//       which 30 outlined labels come and go (outline sizes 1 to 4, so the outlined copies are
//       made and given back all the time): the space given back must not slow placing new
//       glyphs (goal: within 1.5x).
// Every frame ends with glFinish. Each figure is the median of several rounds.
// Usage: label_bench [LABELS (500)] [SEGMENTS (10000)] [FRAMES_PER_ROUND (20)]
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench/alternate_rounds.h"
#include "bench/bench_util.h"
#include "bench/bench_window.h"
#include "bench/hand_written_quads.h"
#include "engine/2d/DrawNode.h"
#include "engine/2d/Label.h"
#include "engine/2d/Scene.h"
#include "engine/base/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/FontFaces.h"
#include "engine/platform/GLViewImpl.h"
#include "engine/renderer/Texture2D.h"

using namespace bench;

namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
constexpr const char* kKerningFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr float kUnseenSize = 20.0f;
constexpr size_t kUnseenLength = 40;

struct Contender {
  Contender(const char* contenderName, std::function<void()> frameFunction)
      : name(contenderName), frame(std::move(frameFunction)) {}
  const char* name;
  std::function<void()> frame;
  std::vector<double> rounds;
};

// The printable characters a font has (below U+10000).
std::u32string charactersOf(const char* font) {
  std::u32string out;
  const gale::FontFaceRef held = gale::loadFontFace(font, "label_bench");
  FT_Face face = held.face();
  if (face == nullptr) return out;
  for (char32_t code = 0x21; code < 0x10000; ++code) {
    if ((code >= 0x7F && code < 0xA1) || (code >= 0xD800 && code < 0xE000)) continue;
    if (gale::freeType()->FT_Get_Char_Index(face, code) != 0) out.push_back(code);
  }
  return out;
}

// Seconds to lay out a new label of `text` in `config`'s font, its glyphs in the page.
double newLabelSeconds(const gale::TTFConfig& config, const std::u32string& text) {
  const Clock::time_point start = Clock::now();
  gale::Label* label = gale::Label::createWithTTF(config, gale::encodeUtf8(text));
  if (label == nullptr) return -1;
  label->getContentSize();
  glFinish();
  return secondsSince(start);
}

// (c): 40 characters new to an atlas that holds every other character of the font, against the
// same 40 new to an atlas that holds one ("." in its own atlas: a custom glyph set at the same
// size). Each round takes the next 40 of the characters kept out of the full atlas.
bool unseenCharacters(Comparison* out, size_t* inFullAtlas) {
  const std::u32string all = charactersOf(kKerningFont);
  const size_t reserved = kUnseenLength * (kWarmupRounds + kRounds);
  if (all.size() < reserved * 2) return false;
  const std::u32string unseen = all.substr(0, reserved);
  const std::u32string seen = all.substr(reserved);
  *inFullAtlas = seen.size();
  const gale::TTFConfig full(kKerningFont, kUnseenSize);
  gale::TTFConfig single(kKerningFont, kUnseenSize, gale::GlyphCollection::CUSTOM, ".");
  // The full atlas lives with this label for the whole measure.
  gale::Label* filler = gale::Label::createWithTTF(full, gale::encodeUtf8(seen));
  if (filler == nullptr) return false;
  filler->retain();
  filler->getContentSize();
  size_t next = 0;
  std::u32string text;
  const bool ok = alternate(
      [&] {
        text = unseen.substr(next, kUnseenLength);
        next += kUnseenLength;
        return newLabelSeconds(full, text);
      },
      [&] {
        // The atlas of "." dies with the round's pool, so every round starts it afresh.
        gale::Label* holder = gale::Label::createWithTTF(single, ".");
        if (holder == nullptr) return -1.0;
        holder->getContentSize();
        return newLabelSeconds(single, text);
      },
      out);
  filler->release();
  return ok;
}

// (d): the median time of a new label of 40 characters unseen by `config`'s atlas, over the
// rounds, taking them from `*next` on in `unseen`.
double unseenMedian(const gale::TTFConfig& config, const std::u32string& unseen, size_t* next) {
  std::vector<double> rounds;
  for (int round = 0; round < kWarmupRounds + kRounds; ++round) {
    const double seconds = newLabelSeconds(config, unseen.substr(*next, kUnseenLength));
    *next += kUnseenLength;
    if (seconds < 0) return -1;
    if (round >= kWarmupRounds) rounds.push_back(seconds);
  }
  return median(rounds);
}

bool placementAfterChurn(gale::Director* director, gale::Scene* scene, double* start,
                         double* churned) {
  constexpr int kChurnFrames = 1500;
  constexpr int kChurnLabels = 30;
  constexpr size_t kChurnCharacters = 300;
  const std::u32string all = charactersOf(kKerningFont);
  const size_t reserved = 2 * kUnseenLength * (kWarmupRounds + kRounds);
  if (all.size() < reserved + kChurnCharacters) return false;
  const std::u32string unseen = all.substr(all.size() - reserved);
  const std::u32string pool = all.substr(0, kChurnCharacters);
  // A size of its own, so the atlas is this measure's; a label keeps it for the whole measure.
  const gale::TTFConfig config(kKerningFont, 23);
  gale::Label* keeper = gale::Label::createWithTTF(config, ".");
  if (keeper == nullptr) return false;
  keeper->retain();
  size_t next = 0;
  *start = unseenMedian(config, unseen, &next);
  unsigned seed = 1;
  std::vector<gale::Label*> churn;
  for (int frame = 0; frame < kChurnFrames; ++frame) {
    for (int i = 0; i < kChurnLabels; ++i) {
      std::u32string text;
      for (int k = 0; k < 6; ++k) {
        seed = seed * 1103515245u + 12345u;
        text.push_back(pool[(seed >> 16) % pool.size()]);
      }
      gale::Label* label = gale::Label::createWithTTF(config, gale::encodeUtf8(text));
      if (label == nullptr) return false;
      label->enableOutline(gale::Color4B(255, 0, 0, 255), 1 + (frame + i) % 4);
      label->setPosition(static_cast<float>(20 + 25 * (i % 10)),
                         static_cast<float>(20 + 30 * (i / 10)));
      scene->addChild(label);
      churn.push_back(label);
    }
    director->mainLoop();
    for (gale::Label* label : churn) scene->removeChild(label, true);
    churn.clear();
  }
  director->mainLoop();
  *churned = unseenMedian(config, unseen, &next);
  keeper->release();
  return *start > 0 && *churned > 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int labels = positiveArgument(argc, argv, 1, 500);
  const int segments = positiveArgument(argc, argv, 2, 10000);
  const int frames = positiveArgument(argc, argv, 3, 20);
  if (!haveDisplay("label_bench")) return 2;
  std::vector<Contender> contenders;
  Comparison unseen;
  size_t fullAtlasCharacters = 0;
  double placedAtStart = 0;
  double placedAfterChurn = 0;
  {
    QuietStdout quiet;
    gale::GLViewImpl* view = openBenchWindow();
    if (view == nullptr) return 1;
    gale::Director* director = gale::Director::getInstance();
    gale::Scene* scene = gale::Scene::create();

    // A hidden layer of `labels` TTF labels, with an outline of `outline` when it is above 0.
    const auto makeLayer = [&](int outline, std::vector<gale::Label*>* texts) -> gale::Node* {
      gale::Node* layer = gale::Node::create();
      for (int i = 0; i < labels; ++i) {
        gale::Label* label = gale::Label::createWithTTF("Score 0", kFont, 14);
        if (label == nullptr) return nullptr;
        if (outline > 0) label->enableOutline(gale::Color4B(255, 0, 0, 255), outline);
        label->setPosition(static_cast<float>((i % 5) * 80 + 40),
                           static_cast<float>((i / 5) % 70 * 10 + 5));
        layer->addChild(label);
        texts->push_back(label);
      }
      layer->setVisible(false);
      scene->addChild(layer);
      return layer;
    };
    std::vector<gale::Label*> texts;
    std::vector<gale::Label*> outlined;
    gale::Node* labelLayer = makeLayer(0, &texts);
    gale::Node* outlineLayer = makeLayer(2, &outlined);
    if (labelLayer == nullptr || outlineLayer == nullptr) return 1;

    gale::DrawNode* draw = gale::DrawNode::create();
    for (int i = 0; i < segments; ++i) {
      const gale::Vec2 at = quadPosition(i);
      draw->drawSegment(at + gale::Vec2(1, 4), at + gale::Vec2(7, 4), 1.5f,
                        gale::Color4F(1, 1, 1, 1));
    }
    draw->setVisible(false);
    scene->addChild(draw);
    director->runWithScene(scene);
    HandWrittenQuads handWritten(segments);
    auto* texture = new gale::Texture2D();
    std::vector<gale::Color4B> texels(16 * 16, gale::Color4B(255, 255, 255, 255));
    texture->initWithData(texels.data(), static_cast<ssize_t>(texels.size() * 4),
                          gale::Texture2D::PixelFormat::RGBA8888, 16, 16, gale::Size(16, 16), true);
    gale::Texture2D* const one[2] = {texture, texture};

    int counter = 0;
    const auto shown = [director](gale::Node* node, const std::function<void()>& before) {
      node->setVisible(true);
      before();
      director->mainLoop();
      node->setVisible(false);
    };
    const auto changing = [&](gale::Node* layer, std::vector<gale::Label*>& shownTexts) {
      return [&, layer] {
        shown(layer, [&] {
          ++counter;
          for (size_t i = 0; i < shownTexts.size(); ++i)
            shownTexts[i]->setString("Score " + std::to_string(counter * 7 + static_cast<int>(i)));
        });
      };
    };
    contenders.emplace_back("labels, text changing every frame", changing(labelLayer, texts));
    contenders.emplace_back("labels, text unchanged", [&] { shown(labelLayer, [] {}); });
    contenders.emplace_back("outlined labels, text changing", changing(outlineLayer, outlined));
    contenders.emplace_back("outlined labels, text unchanged", [&] { shown(outlineLayer, [] {}); });
    contenders.emplace_back("draw node of segments", [&] { shown(draw, [] {}); });
    contenders.emplace_back("hand-written GL quads", [&] { handWritten.frame(view, one); });
    for (int round = -kWarmupRounds; round < kRounds; ++round) {
      for (Contender& contender : contenders) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < frames; ++i) contender.frame();
        if (round >= 0) contender.rounds.push_back(secondsSince(start) / frames);
      }
    }
    texture->release();
    if (!unseenCharacters(&unseen, &fullAtlasCharacters)) return 1;
    if (!placementAfterChurn(director, scene, &placedAtStart, &placedAfterChurn)) return 1;
    gale::Director::destroyInstance();
  }
  std::printf("%d TTF labels, %d segments, median of %d rounds of %d frames\n", labels, segments,
              kRounds, frames);
  std::vector<double> ms;
  for (const Contender& contender : contenders) {
    ms.push_back(median(contender.rounds) * 1e3);
    std::printf("%-40s %10.3f ms/frame\n", contender.name, ms.back());
  }
  std::printf("ratio, labels (changing / unchanged):                  %.2f (goal <= 3)\n",
              ms[0] / ms[1]);
  std::printf("ratio, outlined labels (changing / unchanged):         %.2f\n", ms[2] / ms[3]);
  std::printf("ratio, outlined / plain labels, text changing:        %.2f\n", ms[2] / ms[0]);
  std::printf("ratio, draw node (segments / hand-written GL quads):   %.2f (goal <= 2)\n",
              ms[4] / ms[5]);
  std::printf("new label of %zu unseen characters, atlas of 1 glyph   %10.3f ms\n", kUnseenLength,
              unseen.baseline * 1e3);
  std::printf("the same, atlas of %zu characters (DejaVu Sans)     %10.3f ms\n",
              fullAtlasCharacters, unseen.measured * 1e3);
  std::printf("ratio, unseen characters (full atlas / atlas of 1):   %.2f (goal <= 2)\n",
              unseen.ratio);
  std::printf("new label of %zu unseen characters, atlas at its start %10.3f ms\n", kUnseenLength,
              placedAtStart * 1e3);
  std::printf("the same after 1500 frames of outlined labels churning %8.3f ms\n",
              placedAfterChurn * 1e3);
  std::printf("ratio, new glyphs (after churn / at start):           %.2f (goal <= 1.5)\n",
              placedAfterChurn / placedAtStart);
  return 0;
}
