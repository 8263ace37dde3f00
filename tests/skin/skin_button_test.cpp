// Push buttons: skin states, glyph frames and greys, content layout, the skinned face
// and caption font, dialog keys and accelerators.

#include "skin/skin_button.h"

#include <QKeyEvent>
#include <QPainter>

#include "control_fixture.h"
#include "skin/skin_object.h"
#include "skin/skin_types.h"

namespace {

using control_test::ClassicTest;
using control_test::Render;
using control_test::SendMouse;

// A glyph of frames, each w x h: the bottom-left pixel of each frame is the
// transparent magenta, the rest colour[i].
QImage Glyph(int w, int h, std::vector<QColor> colours) {
  // Frames are laid side by side, so the image is w times the number of colours wide.
  QImage img(w * static_cast<int>(colours.size()), h, QImage::Format_ARGB32);
  for (size_t i = 0; i < colours.size(); ++i) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Only the bottom-left pixel of each frame is the key; every other pixel takes that
        // frame's colour.
        const bool key = x == 0 && y == h - 1;
        img.setPixelColor(static_cast<int>(i) * w + x, y, key ? QColor(255, 0, 255) : colours[i]);
      }
    }
  }
  return img;
}

class ButtonTest : public ClassicTest {
 protected:
  // The 90 x 25 button sits at (10, 10) in a 200 x 100 window, and clicks_ counts every OnClick.
  ButtonTest() {
    window_.resize(200, 100);
    button_ = new TSeSkinButton(&window_);
    button_->setGeometry(10, 10, 90, 25);
    button_->OnClick = [this] { ++clicks_; };
  }
  QWidget window_;
  TSeSkinButton* button_;
  int clicks_ = 0;
};

TEST_F(ButtonTest, CreationDefaults) {
  TSeSkinButton b;
  EXPECT_EQ(b.size(), QSize(75, 25));
  EXPECT_EQ(b.Color(), QColor(210, 210, 210));
  EXPECT_EQ(b.Performance(), kspDoubleBuffer);
  EXPECT_FALSE(b.Transparent());
  EXPECT_EQ(b.SkinObject(), "Button");
  EXPECT_EQ(b.Spacing, 4);
  EXPECT_EQ(b.NumGlyphs, 1);
}

TEST_F(ButtonTest, DisabledOneFrameGlyphIsDrawnInLightGreys) {
  QImage img = Glyph(8, 8, {QColor(255, 0, 0)});
  img.setPixelColor(3, 3, QColor(0, 0, 0));
  img.setPixelColor(4, 4, QColor(255, 255, 255));
  button_->SetGlyph(img);
  button_->setEnabled(false);
  const QImage glyph = button_->GlyphImage();
  // Lightness 0.5 -> 185, 0 -> 160, 1 -> 210; the key pixel is left out.
  EXPECT_EQ(glyph.pixelColor(1, 1), QColor(185, 185, 185));
  EXPECT_EQ(glyph.pixelColor(3, 3), QColor(160, 160, 160));
  EXPECT_EQ(glyph.pixelColor(4, 4), QColor(210, 210, 210));
  EXPECT_EQ(qAlpha(glyph.pixel(0, 7)), 0);
  // And so it reaches the screen: every glyph pixel drawn is a grey of 160 .. 210.
  QRect caption, where;
  button_->ContentLayout(&caption, &where);
  const QImage shot = Render(*button_);
  // This is the top-left of the 8 x 8 glyph, centred in the glyph rectangle that ContentLayout
  // reports.
  const QPoint at(where.left() + (where.width() - 8) / 2, where.top() + (where.height() - 8) / 2);
  // y stops at 6, so the bottom row with the transparent key pixel is not checked.
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 8; ++x) {
      const QColor c = shot.pixelColor(at + QPoint(x, y));
      ASSERT_EQ(c.red(), c.green());
      ASSERT_GE(c.red(), 160);
      ASSERT_LE(c.red(), 210);
    }
  }
}

// With three frames, the normal state shows frame 0, a pressed button shows frame 2, and a
// disabled one shows frame 1.
TEST_F(ButtonTest, GlyphFramesFollowTheState) {
  button_->SetGlyph(Glyph(6, 6, {Qt::red, Qt::green, Qt::blue}));
  EXPECT_EQ(button_->NumGlyphs, 3);
  EXPECT_EQ(button_->GlyphImage().pixelColor(2, 2), QColor(Qt::red));
  SendMouse(button_, QEvent::MouseButtonPress, {5, 5});
  EXPECT_EQ(button_->GlyphImage().pixelColor(2, 2), QColor(Qt::blue));
  SendMouse(button_, QEvent::MouseButtonRelease, {5, 5});
  button_->setEnabled(false);
  EXPECT_EQ(button_->GlyphImage().pixelColor(2, 2), QColor(Qt::green));
}

TEST_F(ButtonTest, NumGlyphsFromTheGlyphShape) {
  struct Row {
    int width, height, frames;
  };
  // In these rows a width of 2 or 4 times the height gives that many frames. 80 x 16 (5 times) and
  // 20 x 16 (not a multiple) give one frame.
  for (Row row : {Row{16, 16, 1}, Row{32, 16, 2}, Row{64, 16, 4}, Row{80, 16, 1}, Row{20, 16, 1}}) {
    button_->SetGlyph(QImage(row.width, row.height, QImage::Format_ARGB32));
    EXPECT_EQ(button_->NumGlyphs, row.frames) << row.width << "x" << row.height;
  }
}

// The glyph, Spacing and the caption form one block centred in the 90-pixel width, so the glyph's
// left is (90 - block) / 2. Pressing moves the whole block by (1, 1).
TEST_F(ButtonTest, ContentBlockIsCentredAndMovesWhenPressed) {
  button_->SetCaption("OK");
  button_->SetGlyph(Glyph(10, 10, {Qt::red}));
  QRect caption, glyph;
  button_->ContentLayout(&caption, &glyph);
  EXPECT_EQ(glyph.width(), 10);
  EXPECT_EQ(caption.left(), glyph.right() + 1 + button_->Spacing);
  const int block = caption.right() + 1 - glyph.left();
  EXPECT_EQ(glyph.left(), (90 - block) / 2);
  SendMouse(button_, QEvent::MouseButtonPress, {5, 5});
  QRect pressed_caption, pressed_glyph;
  button_->ContentLayout(&pressed_caption, &pressed_glyph);
  EXPECT_EQ(pressed_glyph.topLeft(), glyph.topLeft() + QPoint(1, 1));
}

// Each step overrides the one before: a focused default button is overridden by pressing, and
// pressing by disabling.
TEST_F(ButtonTest, SkinStateByPriority) {
  EXPECT_EQ(button_->SkinState(), kSeStateNormal);
  button_->ActiveDefault = true;
  EXPECT_EQ(button_->SkinState(), kSeStateFocused);
  SendMouse(button_, QEvent::MouseButtonPress, {5, 5});
  EXPECT_EQ(button_->SkinState(), kSeStatePressed);
  button_->setEnabled(false);
  EXPECT_EQ(button_->SkinState(), kSeStateDisabled);
}

// Enter clicks only once ActiveDefault is set, and Escape only once Cancel is set. Return with
// Shift held does not click.
TEST_F(ButtonTest, EnterClicksTheDefaultAndEscapeTheCancelButton) {
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(button_, &enter);
  QCoreApplication::sendEvent(button_, &escape);
  EXPECT_EQ(clicks_, 0);
  button_->ActiveDefault = true;
  QCoreApplication::sendEvent(button_, &enter);
  EXPECT_EQ(clicks_, 1);
  button_->Cancel = true;
  QCoreApplication::sendEvent(button_, &escape);
  EXPECT_EQ(clicks_, 2);
  QKeyEvent shifted(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier);
  QCoreApplication::sendEvent(button_, &shifted);
  EXPECT_EQ(clicks_, 2);
}

// A press and release on a disabled button leaves it in kbsNormal and fires no click.
TEST_F(ButtonTest, ADisabledButtonIgnoresThePress) {
  button_->setEnabled(false);
  SendMouse(button_, QEvent::MouseButtonPress, {5, 5});
  SendMouse(button_, QEvent::MouseButtonRelease, {5, 5});
  EXPECT_EQ(button_->State(), kbsNormal);
  EXPECT_EQ(clicks_, 0);
}

class SkinnedButtonTest : public ButtonTest {
 protected:
  // Each skinned test gets its own engine, so changes to the skin copy do not carry over to
  // another test.
  std::unique_ptr<TSeSkinEngine> engine_ = control_test::RovivaEngine();
};

// (45, 12) is near the middle of the 90 x 25 face, so the check is away from the edges and
// corners.
TEST_F(SkinnedButtonTest, FaceComesFromTheSkin) {
  const QImage classic = Render(*button_);
  button_->SetSkinEngine(engine_.get());
  ASSERT_TRUE(button_->IsSkinned());
  const QImage skinned = Render(*button_);
  // The classic face is the light grey; the skin's face is its own picture.
  EXPECT_EQ(classic.pixelColor(45, 12), QColor(210, 210, 210));
  EXPECT_NE(skinned.pixelColor(45, 12), QColor(210, 210, 210));
  EXPECT_NE(skinned, classic);
}

TEST_F(SkinnedButtonTest, CaptionFontFallsBackToTheRootWithoutText) {
  button_->SetSkinEngine(engine_.get());
  ASSERT_NE(button_->SkinCopy(), nullptr);
  // Drop "Text" from the copy: the caption is drawn in the root's font.
  TSeSkinObject* root = button_->SkinCopy();
  TSeSkinObject* text = root->FindObjectByName("Text");
  ASSERT_NE(text, nullptr);
  // Renaming the object means "Text" is no longer found. The caption is then drawn with the root's
  // font, which is set to red and to height -20 so that its pixels can be counted.
  text->Name = "Other";
  root->Font.Color = RgbToColor(0xFF0000);
  root->Font.Height = -20;
  button_->SetCaption("WWWW");
  button_->resize(120, 40);
  const QImage image = Render(*button_);
  int red = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 60 && c.blue() < 60) ++red;
    }
  }
  // This counts strongly red pixels, and more than 20 of them shows the caption really took the
  // root's font colour.
  EXPECT_GT(red, 20);
}

TEST_F(SkinnedButtonTest, WithoutSkinEveryPartFallsBack) {
  button_->SetSkinEngine(engine_.get());
  // Setting the engine back to null drops the skin, so the classic light-grey face returns.
  button_->SetSkinEngine(nullptr);
  EXPECT_FALSE(button_->IsSkinned());
  EXPECT_EQ(Render(*button_).pixelColor(45, 12), QColor(210, 210, 210));
}

}  // namespace
