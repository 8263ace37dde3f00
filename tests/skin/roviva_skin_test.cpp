// Our embedded skin: what the counter window's engine carries.

#include <gtest/gtest.h>

#include <QPainter>
#include <QTemporaryDir>

#include "skin/builtin_skin.h"
#include "skin/skin_engine.h"
#include "support/qt/widget_app.h"
#include "tests/skin/sample_skin.h"

namespace {

// The fixture builds a fresh engine for each test and loads the built-in skin stream into it;
// Source reaches that engine's store and assumes SetUp has already given the engine one.
class RovivaSkinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The widget application is ensured before ReadSkinStream, so it already exists while the
    // skin's objects and bitmaps are read.
    testing_support::EnsureWidgetApplication();
    engine_.ReadSkinStream(BuiltinSkinStream());
  }
  TSeSkinSource& Source() { return *engine_.SkinSource(); }
  TSeSkinEngine engine_;
};

// Objects are checked by index, so the store's order matters as well as its names. Of the 24
// objects only Splitter is a TSeBitmapObject. There is no Label object, and every bitmap name has
// the roviva_ prefix.
TEST_F(RovivaSkinTest, HoldsTheTwentyFourObjectsInStoreOrder) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Form", "TSeSkinObject"},       {"MenuBar", "TSeSkinObject"},
      {"PopupMenu", "TSeSkinObject"},  {"CheckBox", "TSeSkinObject"},
      {"RadioButton", "TSeSkinObject"}, {"ScrollBar", "TSeSkinObject"},
      {"Button", "TSeSkinObject"},     {"Tabs", "TSeSkinObject"},
      {"ProgressBar", "TSeSkinObject"}, {"Edit", "TSeSkinObject"},
      {"SpeedButton", "TSeSkinObject"}, {"ComboBox", "TSeSkinObject"},
      {"GroupBox", "TSeSkinObject"},   {"ListBox", "TSeSkinObject"},
      {"ScrollBox", "TSeSkinObject"},  {"Header", "TSeSkinObject"},
      {"StatusBar", "TSeSkinObject"},  {"SpinButton", "TSeSkinObject"},
      {"Grid", "TSeSkinObject"},       {"ControlBar", "TSeSkinObject"},
      {"Toolbar", "TSeSkinObject"},    {"TrackBar", "TSeSkinObject"},
      {"Splitter", "TSeBitmapObject"}, {"Panel", "TSeSkinObject"}};
  // This is an ASSERT so the loop below never indexes past the expected table.
  ASSERT_EQ(Source().Count(), static_cast<int>(expected.size()));
  for (int i = 0; i < Source().Count(); ++i) {
    EXPECT_EQ(Source().Objects(i)->Name, expected[static_cast<size_t>(i)].first);
    EXPECT_EQ(Source().Objects(i)->ClassName(), expected[static_cast<size_t>(i)].second);
  }
  EXPECT_EQ(Source().SkinName, "roviva");
  EXPECT_EQ(Source().FindObjectByName("Label"), nullptr);
  ASSERT_GT(Source().Bitmaps().Count(), 0);
  for (int i = 0; i < Source().Bitmaps().Count(); ++i) {
    // rfind with position 0 can only match at the start of the name, so this checks for a prefix,
    // not for the text anywhere in the name.
    EXPECT_EQ(Source().Bitmaps().Bitmap(i)->Name.rfind("roviva_", 0), 0u);
  }
}

// The Form is deep-copied and laid out at 400 x 300. Its children are then checked for the align
// and kind values the skin gives them, for the size of the caption and client, for the caption
// buttons, and for the window region.
TEST_F(RovivaSkinTest, FormIsLaidOutAsAFrameWithCaptionButtons) {
  TSeSkinObject* form = Source().FormObject();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Kind, skForm);
  // The layout is done on a copy, so the Form object held in the store keeps its own bounds.
  auto copy = DeepCopy(*form);
  copy->SetBounds({0, 0, 400, 300});
  struct Row {
    const char* name;
    TSeAlign align;
    TSeKind kind;
  };
  for (const Row& r : std::vector<Row>{{"Caption", saTop, skNone},
                                       {"CaptionCenter", saClient, skTitle},
                                       {"Left", saMostLeft, skNone},
                                       {"Right", saMostRight, skNone},
                                       {"Bottom", saBottom, skNone},
                                       {"LeftTop", saTop, skTopLeft},
                                       {"Client", saClient, skClient}}) {
    TSeSkinObject* o = copy->FindObjectByName(r.name);
    ASSERT_NE(o, nullptr) << r.name;
    EXPECT_EQ(o->Align, r.align) << r.name;
    EXPECT_EQ(o->Kind, r.kind) << r.name;
  }
  EXPECT_EQ(copy->FindObjectByName("Caption")->Height(), 35);
  TSeSkinObject* client = copy->FindObjectByKind(skClient);
  // In a 400 x 300 form, the client runs from x 8 to 392 and from the 35-pixel caption down to y
  // 292. That fits 8 pixels of edge on the left, right and bottom.
  EXPECT_EQ(client->BoundsRect(), (TRect{8, 35, 392, 292}));
  for (const char* name : {"CloseButton", "RestoreButton", "MinButton", "MaxButton"}) {
    // dynamic_cast yields null for an object that is not a TSeSystemButton, so the ASSERT checks
    // the class as well as the presence of each caption button.
    auto* button = dynamic_cast<TSeSystemButton*>(copy->FindObjectByName(name));
    ASSERT_NE(button, nullptr) << name;
    EXPECT_EQ(button->Align, saTopRight);
    EXPECT_TRUE(button->ActiveBitmap.Usable());
  }
  // The close button followed the right edge from 300 to 400 pixels.
  EXPECT_EQ(copy->FindObjectByName("CloseButton")->Left(), 370);
  // The window region leaves the rounded outer corners out.
  const QRegion region = copy->Region();
  // (0, 0) is the rounded outer corner, (200, 150) is inside the form, and (8, 0) is on the top
  // edge just past the corner.
  EXPECT_FALSE(region.contains(QPoint(0, 0)));
  EXPECT_TRUE(region.contains(QPoint(200, 150)));
  EXPECT_TRUE(region.contains(QPoint(8, 0)));
}

// The five face states are side by side in one bitmap, each 57 pixels wide. State i starts at x =
// 57 * i, so BitmapHot (i = 3) covers 171 to 228, and 5 * 57 = 285 is the bitmap's width.
TEST_F(RovivaSkinTest, ButtonFaceIsAFiveFrameStripAndMarksAre14Pixels) {
  auto* face = dynamic_cast<TSeButtonObject*>(Source().FindObjectByName("Button")->FindObjectByName("Face"));
  ASSERT_NE(face, nullptr);
  const std::vector<const TSeBitmapLink*> frames = {&face->Bitmap, &face->BitmapPressed,
                                                    &face->BitmapDisabled, &face->BitmapHot,
                                                    &face->BitmapFocused};
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(frames[i]->Usable());
    EXPECT_EQ(frames[i]->Left, static_cast<int>(i) * 57);
    EXPECT_EQ(frames[i]->Right - frames[i]->Left, 57);
    EXPECT_EQ(frames[i]->Bitmap, frames[0]->Bitmap);
  }
  EXPECT_EQ(frames[0]->Bitmap->Width(), 285);
  EXPECT_EQ(frames[0]->Bitmap->Height(), 24);
  // Both mark owners hold a 14 x 14 Checked and Unchecked object; only the check box is also asked
  // for a Mixed one.
  for (const char* owner : {"CheckBox", "RadioButton"}) {
    for (const char* mark : {"Checked", "Unchecked"}) {
      TSeSkinObject* o = Source().FindObjectByName(owner)->FindObjectByName(mark);
      ASSERT_NE(o, nullptr) << owner << "." << mark;
      EXPECT_EQ(o->Width(), 14);
      EXPECT_EQ(o->Height(), 14);
    }
  }
  EXPECT_NE(Source().FindObjectByName("CheckBox")->FindObjectByName("Mixed"), nullptr);
}

TEST_F(RovivaSkinTest, ButtonStatesPaintDifferentFaces) {
  auto button = DeepCopy(*Source().FindObjectByName("Button"));
  TSeSkinObject* face = button->FindObjectByName("Face");
  std::vector<QImage> images;
  // Each of the five state values is painted onto its own black 90 x 25 canvas, and the resulting
  // images must all differ.
  for (uint8_t state : {0, 6, 8, 5, 7}) {
    QImage img(90, 25, QImage::Format_ARGB32);
    img.fill(0xFF000000);
    {
      // The painter is scoped to this block, so it is destroyed and painting is finished before
      // the image is copied into the vector.
      QPainter p(&img);
      face->SetState(state);
      face->SetBounds({0, 0, 90, 25});
      face->Paint(p);
    }
    images.push_back(img);
  }
  for (size_t i = 0; i < images.size(); ++i) {
    // Five images give ten pairs, and each pair must differ.
    for (size_t j = i + 1; j < images.size(); ++j) EXPECT_NE(images[i], images[j]) << i << "," << j;
  }
  // Rounded corners: the key colour leaves the black background showing.
  EXPECT_EQ(images[0].pixel(0, 0), 0xFF000000u);
  // The centre of the face is drawn over, while the corner pixel above keeps the black background.
  EXPECT_NE(images[0].pixel(45, 12), 0xFF000000u);
}

// The store is saved in each of the four formats and loaded back. The objects' stream text must
// match exactly. Bitmaps must match exactly too, except in mskn, whose pixels are compared channel
// by channel on their five high bits.
TEST_F(RovivaSkinTest, RoundTripsThroughEveryCodec) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string objects = skin_test::ObjectsText(Source());
  for (const char* ext : {"uskn", "qxkn", "xskn", "mskn"}) {
    const std::string path = dir.filePath(QString("roviva.") + ext).toStdString();
    Source().SaveToFile(path);
    TSeSkinSource again;
    ASSERT_TRUE(again.LoadFromFile(path)) << ext;
    EXPECT_EQ(skin_test::ObjectsText(again), objects) << ext;
    ASSERT_EQ(again.Bitmaps().Count(), Source().Bitmaps().Count());
    // Only the mskn format is compared with a mask; every other format must give back identical
    // images.
    const bool packed = std::string(ext) == "mskn";
    for (int i = 0; i < again.Bitmaps().Count(); ++i) {
      const TSeBitmap& a = *Source().Bitmaps().Bitmap(i);
      const TSeBitmap& b = *again.Bitmaps().Bitmap(i);
      ASSERT_EQ(b.Width(), a.Width());
      if (!packed) {
        EXPECT_EQ(b.Image(), a.Image()) << ext << " " << a.Name;
        continue;
      }
      for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width(); ++x) {
          // Key pixels stay keys; others keep the five high bits of each channel.
          const uint32_t pa = a.Pixel(x, y);
          const uint32_t pb = b.Pixel(x, y);
          // A key pixel must come back as exactly the key colour, so packing never turns a key
          // into a near-key colour or the other way round.
          if (pa == kSeKeyColor) {
            ASSERT_EQ(pb, kSeKeyColor) << a.Name << " " << x << "," << y;
          } else {
            // The mask keeps the five high bits of each of the three colour channels and drops
            // alpha. For example, 0x123456 masks to 0x103050.
            ASSERT_EQ(pb & 0xF8F8F8, pa & 0xF8F8F8) << a.Name << " " << x << "," << y;
          }
        }
      }
    }
  }
  // And back into a SkinStream value.
  TSeSkinEngine other;
  // The engine's own stream value must also carry the same objects into a second engine.
  other.ReadSkinStream(engine_.WriteSkinStream());
  EXPECT_EQ(skin_test::ObjectsText(*other.SkinSource()), objects);
}

}  // namespace
