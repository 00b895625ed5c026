// What labels and text textures put on the screen, compared pixel by pixel with a label made
// afresh with the same text and settings: a label that left the stage, changed meanwhile or got
// a new font draws only its present text; centred lines start on whole pixels; a text texture
// shows what a label of its font, size and box shows. Needs an X server (scripts/test.sh starts
// Xvfb).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/2d/Label.h"
#include "engine/2d/Sprite.h"
#include "engine/base/RefPtr.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "tests/support/director_window.h"

namespace {

using gale::Label;
using gale::RefPtr;
using gale::Size;
using gale::TextHAlignment;
using gale::TextVAlignment;

constexpr const char* kFont = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
// A font that kerns ("AV", "To").
constexpr const char* kKerningFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const gale::Color4B kRed(255, 0, 0, 255);

class LabelPixelsTest : public test_support::DirectorWindowTest {
 protected:
  // The window's pixels after a frame.
  std::vector<unsigned char> shot() {
    std::vector<unsigned char> pixels;
    gale::Renderer* renderer = director->getRenderer();
    renderer->queueAfterFrame([&] { pixels = renderer->readPixels().rgba; });
    frame();
    return pixels;
  }

  // The frame with `node` alone on the stage, at (20, 20) from its bottom left.
  std::vector<unsigned char> alone(gale::Node* node) {
    scene->removeAllChildren();
    node->setAnchorPoint(gale::Vec2::ANCHOR_BOTTOM_LEFT);
    node->setPosition(20, 20);
    scene->addChild(node);
    return shot();
  }

  // Pixels whose channels differ by more than `tolerance`; the frames must not be blank.
  static int differing(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b,
                       int tolerance = 0) {
    EXPECT_EQ(a.size(), b.size());
    int lit = 0;
    int count = 0;
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
      bool differs = false;
      for (size_t c = 0; c < 3; ++c) {
        differs |= std::abs(static_cast<int>(a[i + c]) - static_cast<int>(b[i + c])) > tolerance;
        lit += b[i + c] > 64 ? 1 : 0;
      }
      count += differs ? 1 : 0;
    }
    EXPECT_GT(lit, 0) << "the expected frame shows nothing";
    return count;
  }
};

TEST_F(LabelPixelsTest, ALabelDrawsWhatANewLabelWithItsTextAndSettingsDraws) {
  struct Case {
    const char* sequence;
    std::function<Label*()> make;     // the label before the sequence
    std::function<void(Label*)> run;  // the sequence, the label on the stage at its start
    std::function<Label*()> fresh;    // a new label of the text and settings it ends with
  };
  const auto ttf = [](const char* text, float size, int outline) {
    return [=] {
      Label* label = Label::createWithTTF(text, kFont, size);
      if (outline > 0) label->enableOutline(kRed, outline);
      return label;
    };
  };
  const auto offStage = [this](const std::function<void(Label*)>& meanwhile) {
    return [this, meanwhile](Label* label) {
      RefPtr<Label> held(label);
      scene->removeChild(label, true);
      frame();
      meanwhile(label);
      scene->addChild(label);
    };
  };
  const std::vector<Case> cases = {
      {"removed, text changed, added again", ttf("Score 100", 33, 0),
       offStage([](Label* l) { l->setString("Score 250"); }), ttf("Score 250", 33, 0)},
      {"removed and added again", ttf("Score 100", 33, 0), offStage([](Label*) {}),
       ttf("Score 100", 33, 0)},
      {"a scene pushed over it, text changed, popped", ttf("Score 100", 33, 0),
       [this](Label* label) {
         director->pushScene(gale::Scene::create());
         frame();
         label->setString("Score 250");
         director->popScene();
       },
       ttf("Score 250", 33, 0)},
      {"removed, changed and added again inside its own callback", ttf("Score 100", 33, 0),
       [this](Label* label) {
         label->scheduleOnce(
             [this, label](float) {
               RefPtr<Label> held(label);
               scene->removeChild(label, true);
               label->setString("Score 250");
               scene->addChild(label);
             },
             0, "again");
         frame();
       },
       ttf("Score 250", 33, 0)},
      {"a new TTF config (33 to 20) on the stage", ttf("Score 100", 33, 0),
       [](Label* l) { l->setTTFConfig(gale::TTFConfig(kFont, 20)); }, ttf("Score 100", 20, 0)},
      {"a new system font on the stage",
       [] { return Label::createWithSystemFont("Score 100", "DejaVu Sans", 20); },
       [](Label* l) {
         l->setSystemFontName("Liberation Serif");
         l->setString("Score 250");
       },
       [] { return Label::createWithSystemFont("Score 250", "Liberation Serif", 20); }},
      {"outlined, removed while other outlined labels come and go, text changed, added again",
       ttf("Score 100", 30, 2), offStage([this](Label* l) {
         // The page space of its outlined copies goes to other labels' copies meanwhile.
         for (int round = 0; round < 5; ++round) {
           std::vector<Label*> others;
           for (int i = 0; i < 10; ++i) {
             Label* other = Label::createWithTTF("Wq" + std::to_string(round * 10 + i), kFont, 30);
             other->enableOutline(kRed, 1 + (i + round) % 3);
             other->setPosition(-500, -500);
             scene->addChild(other);
             others.push_back(other);
           }
           frame();
           for (Label* other : others) scene->removeChild(other, true);
           frame();
         }
         l->setString("Score 250");
       }),
       ttf("Score 250", 30, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sequence);
    Label* label = c.make();
    ASSERT_NE(label, nullptr);
    alone(label);
    c.run(label);
    const std::vector<unsigned char> drawn = shot();
    Label* fresh = c.fresh();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(differing(drawn, alone(fresh)), 0);
  }
}

TEST_F(LabelPixelsTest, CentredLinesStartOnWholePixels) {
  // A box that leaves an odd number of pixels beside and above the text: the line is drawn
  // where a label of the text alone is drawn at the rounded offset.
  RefPtr<Label> text(Label::createWithTTF("Hello", kFont, 24));
  ASSERT_TRUE(text);
  const Size size = text->getContentSize();
  ASSERT_EQ(size.width, std::round(size.width));
  const Size box(size.width + 7, size.height + 5);
  Label* centred =
      Label::createWithTTF("Hello", kFont, 24, box, TextHAlignment::CENTER, TextVAlignment::CENTER);
  const std::vector<unsigned char> drawn = alone(centred);
  scene->removeAllChildren();
  text->setAnchorPoint(gale::Vec2::ANCHOR_BOTTOM_LEFT);
  // 3.5 rounds to 4 beside; 2.5 to 3 above, so the text's bottom is 2 above the box's.
  text->setPosition(20 + 4, 20 + 2);
  scene->addChild(text.get());
  EXPECT_EQ(differing(drawn, shot()), 0);
}

TEST_F(LabelPixelsTest, ATextTextureShowsWhatALabelOfItsFontSizeAndBoxShows) {
  struct Case {
    const char* what;
    const char* text;
    const char* font;
    float size;
    Size box;
    TextHAlignment align;
  };
  const std::vector<Case> cases = {
      {"a long word after a short one goes to the next line", "a an extraordinarily long one",
       kFont, 20, Size(90, 0), TextHAlignment::LEFT},
      {"kerning", "AVAVAV To", kKerningFont, 24, Size(), TextHAlignment::LEFT},
      {"a character the font lacks is skipped",
       "A\xe4\xb8\x80"
       "B",
       kKerningFont, 24, Size(), TextHAlignment::LEFT},
      {"a fractional size draws at the label's size", "Size", kFont, 11.5f, Size(),
       TextHAlignment::LEFT},
      {"centred in a box", "mid", kFont, 20, Size(81, 41), TextHAlignment::CENTER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* texture = new gale::Texture2D();
    RefPtr<gale::Texture2D> held(texture);
    texture->release();
    ASSERT_TRUE(
        texture->initWithString(c.text, c.font, c.size, c.box, c.align, TextVAlignment::TOP));
    Label* label = Label::createWithTTF(c.text, c.font, c.size, c.box, c.align);
    ASSERT_NE(label, nullptr);
    const Size labelSize = label->getContentSize();
    EXPECT_EQ(texture->getContentSize().width, std::ceil(labelSize.width));
    EXPECT_EQ(texture->getContentSize().height, std::ceil(labelSize.height));
    const std::vector<unsigned char> expected = alone(label);
    // Blending a premultiplied texture and tinted coverage may round one level apart.
    EXPECT_EQ(differing(alone(gale::Sprite::createWithTexture(texture)), expected, 1), 0);
  }
  // Sizes a label refuses are refused, with the label's line.
  for (float size : {NAN, 0.4f, 600.0f}) {
    gale::Texture2D texture;
    EXPECT_FALSE(texture.initWithString("x", kFont, size)) << size;
  }
}

}  // namespace
