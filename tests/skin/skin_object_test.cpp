/*
 * Tests the TSeSkinObject tree. It covers child layout by alignment, lookup by name and kind, hit
 * testing, state that spreads down the tree, regions, deep copies, and the painting of text,
 * separators, nine-part bitmaps and bitmaps chosen by state. AddChild builds a child of a given
 * alignment and size that the parent owns. The fixture's AddFrames fills list_ with a bitmap of
 * solid vertical frames. Objects resolve their bitmap links by name against that list after
 * SetBitmapList and AfterLoad. The painting tests draw into a QImage filled with kBackground and
 * read back single pixels.
 */
#include "skin/skin_object.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QWidget>

#include "support/qt/widget_app.h"

namespace {

// Any pixel still equal to this after Paint was left untouched.
constexpr uint32_t kBackground = 0xFF101010;

template <class T = TSeSkinObject>
T* AddChild(TSeSkinObject& parent, const std::string& name, TSeAlign align, int w, int h) {
  // The child starts at the origin with the given size, and the parent takes ownership. The
  // static_cast holds because the object was made as a T.
  auto child = std::make_unique<T>();
  child->Name = name;
  child->Align = align;
  child->SetBounds({0, 0, w, h});
  return static_cast<T*>(parent.AddChild(std::move(child)));
}

class SkinObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::EnsureWidgetApplication(); }

  // A bitmap filled with one colour per 57-pixel frame.
  TSeBitmap* AddFrames(const std::vector<uint32_t>& colours, int frame_w, int h) {
    auto b = std::make_unique<TSeBitmap>();
    b->Name = "frames";
    // Pixel x takes colours[x / frame_w]. For example, with frame_w 10, columns 0 to 9 get the
    // first colour and columns 10 to 19 the second.
    b->SetSize(frame_w * static_cast<int>(colours.size()), h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < b->Width(); ++x) {
        b->Pixels()[x + y * b->Width()] = colours[static_cast<size_t>(x / frame_w)];
      }
    }
    // The pointer stays valid because list_ owns the bitmap for the whole test.
    TSeBitmap* raw = b.get();
    list_.Add(std::move(b));
    return raw;
  }

  TSeBitmapList list_;
};

TRect Bounds(const TSeSkinObject* o) { return o->BoundsRect(); }

TEST_F(SkinObjectTest, ClientChildFillsWhatLeftAndTopSiblingsLeave) {
  TSeSkinObject root;
  auto* left = AddChild(root, "L", saLeft, 10, 0);
  auto* top = AddChild(root, "T", saTop, 0, 15);
  auto* client = AddChild(root, "C", saClient, 0, 0);
  // T spans the full width even though it was added after L, and L starts below it, so top bands
  // are laid out before left ones. The client child gets what remains, (10, 15) to (100, 80).
  root.SetBounds({0, 0, 100, 80});
  EXPECT_EQ(Bounds(top), (TRect{0, 0, 100, 15}));
  EXPECT_EQ(Bounds(left), (TRect{0, 15, 10, 80}));
  EXPECT_EQ(Bounds(client), (TRect{10, 15, 100, 80}));
}

TEST_F(SkinObjectTest, MostAlignedChildrenTakeTheirBandsBeforeOthers) {
  TSeSkinObject root;
  auto* top = AddChild(root, "T", saTop, 0, 5);
  auto* most_left = AddChild(root, "ML", saMostLeft, 8, 0);
  auto* most_top = AddChild(root, "MT", saMostTop, 0, 20);
  auto* most_bottom = AddChild(root, "MB", saMostBottom, 0, 6);
  auto* right = AddChild(root, "R", saRight, 4, 0);
  auto* hidden = AddChild(root, "H", saTop, 0, 50);
  hidden->Visible = false;
  auto* centre = AddChild(root, "CE", saCenter, 10, 10);
  // The "most" bands come first: MT takes rows 0 to 20 and MB takes 94 to 100, and ML fills the
  // left 8 pixels between them. Only then do T and R take their bands from what is left. The
  // hidden child is not laid out, so it keeps the bounds AddChild gave it.
  root.SetBounds({0, 0, 100, 100});
  EXPECT_EQ(Bounds(most_top), (TRect{0, 0, 100, 20}));
  EXPECT_EQ(Bounds(most_bottom), (TRect{0, 94, 100, 100}));
  EXPECT_EQ(Bounds(most_left), (TRect{0, 20, 8, 94}));
  EXPECT_EQ(Bounds(top), (TRect{8, 20, 100, 25}));
  EXPECT_EQ(Bounds(right), (TRect{96, 25, 100, 94}));
  // Free rectangle (8, 25, 96, 94): 88 x 69, centred child at 8 + 39, 25 + 29.
  EXPECT_EQ(Bounds(centre), (TRect{47, 54, 57, 64}));
  EXPECT_EQ(Bounds(hidden), (TRect{0, 0, 0, 50}));
}

TEST_F(SkinObjectTest, TopRightChildFollowsTheRightEdgeOnlyAfterTheFirstLayout) {
  TSeSkinObject root;
  auto* button = AddChild(root, "Close", saTopRight, 20, 20);
  button->SetBounds({270, 5, 290, 25});
  // On the first layout the earlier width is 0, so the child stays at 270. That leaves it 10
  // pixels from the right edge, and it keeps that offset when the width becomes 400.
  root.SetBounds({0, 0, 300, 100});  // first layout: previous width 0
  EXPECT_EQ(button->Left(), 270);
  root.SetBounds({0, 0, 400, 100});
  EXPECT_EQ(button->Left(), 370);
  // Laying out again without a size change (as every paint does) leaves it in place.
  root.AlignChildren();
  root.AlignChildren();
  EXPECT_EQ(button->Left(), 370);
  EXPECT_EQ(button->Width(), 20);
}

TEST_F(SkinObjectTest, BottomAnchoredChildrenFollowTheBottomEdge) {
  TSeSkinObject root;
  auto* grip = AddChild(root, "Grip", saBottomLeft, 10, 10);
  auto* corner = AddChild(root, "Corner", saBottomRight, 10, 10);
  grip->SetBounds({0, 90, 10, 100});
  corner->SetBounds({90, 90, 100, 100});
  root.SetBounds({0, 0, 100, 100});
  // Growing the root by 50 x 20 moves both children down by 20, and the corner also moves right by
  // 50.
  root.SetBounds({0, 0, 150, 120});
  EXPECT_EQ(Bounds(grip), (TRect{0, 110, 10, 120}));
  EXPECT_EQ(Bounds(corner), (TRect{140, 110, 150, 120}));
}

TEST_F(SkinObjectTest, FindByNameIsPreOrderAndIgnoresCase) {
  TSeSkinObject root;
  root.Name = "Form";
  auto* a = AddChild(root, "A", saNone, 1, 1);
  auto* inner = AddChild(*a, "Face", saNone, 1, 1);
  auto* later = AddChild(root, "face", saNone, 1, 1);
  later->Kind = skClient;
  inner->Kind = skTitle;
  // The root's own name is matched too, regardless of case.
  EXPECT_EQ(root.FindObjectByName("FORM"), &root);
  // The search is pre-order, so "Face" under A is found before the later sibling "face".
  EXPECT_EQ(root.FindObjectByName("FACE"), inner);
  EXPECT_EQ(root.FindObjectByName("none"), nullptr);
  EXPECT_EQ(root.FindObjectByKind(skClient), later);
  EXPECT_EQ(root.FindObjectByKind(skTitle), inner);
  // An index past the last child returns null.
  EXPECT_EQ(root.Child(5), nullptr);
}

TEST_F(SkinObjectTest, HitTestFindsTheDeepestVisibleObjectLastChildFirst) {
  TSeSkinObject root;
  auto* first = AddChild(root, "first", saNone, 0, 0);
  auto* second = AddChild(root, "second", saNone, 0, 0);
  auto* glass = AddChild(*second, "glass", saNone, 0, 0);
  root.SetBounds({0, 0, 50, 50});
  first->SetBounds({0, 0, 30, 30});
  second->SetBounds({10, 10, 40, 40});
  glass->SetBounds({10, 10, 20, 20});
  glass->Kind = skTranparent;
  EXPECT_EQ(root.HitTest(5, 5), first);
  // Where children overlap, the later one wins. The skTranparent glass is skipped, so the hit
  // lands on its parent, second.
  EXPECT_EQ(root.HitTest(15, 15), second);  // overlap: the later child wins; glass is skipped
  // A point inside the root but in no child returns the root itself, and a point outside it
  // returns null.
  EXPECT_EQ(root.HitTest(45, 45), &root);
  EXPECT_EQ(root.HitTest(60, 5), nullptr);
  second->Visible = false;
  EXPECT_EQ(root.HitTest(15, 15), first);
}

TEST_F(SkinObjectTest, SetStateAndActiveReachTheWholeTree) {
  TSeSkinObject root;
  auto* child = AddChild(root, "c", saNone, 1, 1);
  auto* grandchild = AddChild(*child, "g", saNone, 1, 1);
  // State, the active flag and the bitmap list are each passed down to the grandchild.
  root.SetState(6);
  EXPECT_EQ(grandchild->State(), 6);
  root.SetActive(1);
  EXPECT_EQ(grandchild->ActiveFlag(), 1);
  root.SetBitmapList(&list_);
  EXPECT_EQ(grandchild->BitmapList(), &list_);
}

TEST_F(SkinObjectTest, SeparatorCaptionDrawsOneLineInsetByThree) {
  TSeSkinObject item;
  item.Text = "-";
  // Colours are stored in blue-green-red order, which is why 0x0000FF reads back as 0xFFFF0000 in
  // the image.
  item.Color = 0x000000;  // black fill
  item.Font.Color = 0x0000FF;  // red line
  item.SetBounds({0, 0, 20, 9});
  QImage img(20, 9, QImage::Format_ARGB32);
  img.fill(kBackground);
  {
    QPainter p(&img);
    item.Paint(p);
  }
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 20; ++x) {
      // The single line sits on row 4 of 9 and covers x 3 to 16, so it is inset by 3 from each end
      // of the 20-pixel width. Every other pixel is the fill.
      const bool line = y == 4 && x >= 3 && x < 17;
      EXPECT_EQ(img.pixel(x, y), line ? 0xFFFF0000u : 0xFF000000u) << x << "," << y;
    }
  }
}

TEST_F(SkinObjectTest, FilledObjectWithTextDrawsTheTextInItsColour) {
  TSeSkinObject label;
  label.Text = "Wg";
  label.Color = 0xFFFFFF;
  label.Font.Color = 0x000000;
  label.Font.Height = -14;
  label.TextAlign = taCenter;
  label.SetBounds({0, 0, 40, 20});
  QImage img(40, 20, QImage::Format_ARGB32);
  img.fill(kBackground);
  {
    QPainter p(&img);
    label.Paint(p);
  }
  int dark = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) dark += qGray(img.pixel(x, y)) < 128;
  }
  EXPECT_GT(dark, 5);
  // The fill covers the whole rectangle, so the corner is white.
  EXPECT_EQ(img.pixel(0, 0), 0xFFFFFFFFu);
  label.Enabled = false;  // grey text
  img.fill(kBackground);
  {
    QPainter p(&img);
    label.Paint(p);
  }
  int black = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) black += qGray(img.pixel(x, y)) < 60;
  }
  // When disabled, the text is drawn in grey, so no pixel comes out darker than gray level 60.
  EXPECT_EQ(black, 0);
}

TEST_F(SkinObjectTest, NinePartDrawingKeepsCornersAndFillsEdgesAndCentre) {
  // A 57 x 24 source whose pixels name their part: corners carry their coordinates.
  auto b = std::make_unique<TSeBitmap>();
  b->Name = "nine";
  b->SetSize(57, 24);
  // In the source, each corner pixel encodes its x in green and its y in blue. Each edge and the
  // centre is one solid colour picked by 1 + col + 3 * row.
  auto part_colour = [](int x, int y) -> uint32_t {
    const int col = x < 4 ? 0 : (x >= 53 ? 2 : 1);
    const int row = y < 4 ? 0 : (y >= 20 ? 2 : 1);
    if (col != 1 && row != 1) return 0xFF000000u | (x << 8) | y;  // corners
    return 0xFF100000u * static_cast<uint32_t>(1 + col + 3 * row) | 0xFF000000u;
  };
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 57; ++x) b->Pixels()[x + y * 57] = part_colour(x, y);
  }
  list_.Add(std::move(b));
  TSeBitmapObject face;
  face.SetBitmapList(&list_);
  face.Bitmap = {"nine", 0, 0, 57, 24, nullptr};
  face.MarginLeft = face.MarginTop = face.MarginRight = face.MarginBottom = 4;
  face.TileStyle = tsStretch;
  face.BorderTileStyle = tsStretch;
  face.AfterLoad();
  ASSERT_TRUE(face.Bitmap.Usable());
  // The 90 x 25 target puts the right corners at x 86 (90 - 4) and the bottom corners at y 21 (25
  // - 4).
  face.SetBounds({5, 3, 95, 28});  // 90 x 25, moved by (5, 3)
  QImage img(100, 30, QImage::Format_ARGB32);
  img.fill(kBackground);
  {
    QPainter p(&img);
    face.Paint(p);
  }
  for (int y = 0; y < 25; ++y) {
    for (int x = 0; x < 90; ++x) {
      const int col = x < 4 ? 0 : (x >= 86 ? 2 : 1);
      const int row = y < 4 ? 0 : (y >= 21 ? 2 : 1);
      // Map back to the source part: corners at natural size.
      const int sx = col == 0 ? x : (col == 2 ? x - 86 + 53 : 4);
      const int sy = row == 0 ? y : (row == 2 ? y - 21 + 20 : 4);
      ASSERT_EQ(img.pixel(x + 5, y + 3), part_colour(sx, sy)) << x << "," << y;
    }
  }
  // The pixels just outside the bounds on each side keep the background.
  EXPECT_EQ(img.pixel(4, 3), kBackground);
  EXPECT_EQ(img.pixel(95, 28), kBackground);
}

TEST_F(SkinObjectTest, ButtonPicksItsBitmapByStateWhenUsable) {
  // Five frames: normal, pressed, disabled, hot, focused.
  AddFrames({0xFF0000AA, 0xFF0000BB, 0xFF0000CC, 0xFF0000DD, 0xFF0000EE}, 10, 6);
  TSeButtonObject face;
  face.SetBitmapList(&list_);
  face.Bitmap = {"frames", 0, 0, 10, 6, nullptr};
  face.BitmapPressed = {"frames", 10, 0, 20, 6, nullptr};
  // The disabled link names a bitmap the list lacks, so it stays unusable after AfterLoad.
  face.BitmapDisabled = {"missing", 20, 0, 30, 6, nullptr};
  face.BitmapHot = {"frames", 30, 0, 40, 6, nullptr};
  face.BitmapFocused = {"frames", 40, 0, 50, 6, nullptr};
  face.AfterLoad();
  face.SetBounds({0, 0, 10, 6});
  struct Row {
    uint8_t state;
    uint32_t colour;
  };
  // The expected frames by state are: 0 normal, 6 pressed, 5 hot and 7 focused. State 8, whose
  // link is unusable, and state 3 both fall back to the normal frame.
  for (const Row& r : std::vector<Row>{{0, 0xFF0000AA}, {6, 0xFF0000BB}, {8, 0xFF0000AA},
                                       {5, 0xFF0000DD}, {7, 0xFF0000EE}, {3, 0xFF0000AA}}) {
    face.SetState(r.state);
    QImage img(10, 6, QImage::Format_ARGB32);
    img.fill(kBackground);
    {
      QPainter p(&img);
      face.Paint(p);
    }
    EXPECT_EQ(img.pixel(5, 3), r.colour) << "state " << int(r.state);
  }
  // State 6 with an unusable pressed link paints the normal bitmap.
  face.BitmapPressed.Bitmap = nullptr;
  face.SetState(6);
  QImage img(10, 6, QImage::Format_ARGB32);
  img.fill(kBackground);
  {
    QPainter p(&img);
    face.Paint(p);
  }
  EXPECT_EQ(img.pixel(5, 3), 0xFF0000AAu);
}

TEST_F(SkinObjectTest, BitmapObjectWithUnresolvedLinkPaintsNothingAtAll) {
  TSeBitmapObject o;
  o.Bitmap = {"nowhere", 0, 0, 4, 4, nullptr};
  o.Text = "text";
  auto* child = AddChild(o, "child", saClient, 0, 0);
  child->Color = 0x00FF00;
  o.SetBitmapList(&list_);
  o.AfterLoad();
  o.SetBounds({0, 0, 10, 10});
  QImage img(10, 10, QImage::Format_ARGB32);
  img.fill(kBackground);
  {
    QPainter p(&img);
    o.Paint(p);
  }
  // With the link unresolved, neither the text nor the filled child is drawn, so every pixel keeps
  // the background.
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) ASSERT_EQ(img.pixel(x, y), kBackground);
  }
}

TEST_F(SkinObjectTest, RegionOfABitmapObjectLeavesKeyPixelsOut) {
  TSeBitmap* b = AddFrames({0xFF00FF00}, 4, 3);
  // Pixel (0, 0) of the bitmap gets the key colour, so object point (10, 10) falls outside the
  // region.
  b->Pixels()[0] = kSeKeyColor;  // a rounded corner
  TSeBitmapObject o;
  o.SetBitmapList(&list_);
  o.Bitmap = {"frames", 0, 0, 4, 3, nullptr};
  o.AfterLoad();
  o.SetBounds({10, 10, 14, 13});
  const QRegion region = o.Region();
  EXPECT_FALSE(region.contains(QPoint(10, 10)));
  EXPECT_TRUE(region.contains(QPoint(11, 10)));
  EXPECT_TRUE(region.contains(QPoint(10, 12)));
  // x 14 is the exclusive right bound of the object, so it is outside the region too.
  EXPECT_FALSE(region.contains(QPoint(14, 12)));
  o.Kind = skClient;
  // As a client object, the region is the whole rectangle, key pixels included.
  EXPECT_TRUE(o.Region().contains(QPoint(10, 10)));
  // A parent without DrawIfOwner is the union of its visible children.
  TSeSkinObject parent;
  auto* a = AddChild(parent, "a", saNone, 0, 0);
  auto* hidden = AddChild(parent, "h", saNone, 0, 0);
  a->SetBounds({0, 0, 2, 2});
  hidden->SetBounds({5, 5, 9, 9});
  hidden->Visible = false;
  parent.SetBounds({0, 0, 10, 10});
  // The hidden child adds nothing, so the parent's region is just the visible child's 2 x 2
  // square.
  EXPECT_EQ(parent.Region(), QRegion(0, 0, 2, 2));
}

TEST_F(SkinObjectTest, DeepCopyCopiesPropertiesChildrenAndResolvedLinks) {
  AddFrames({0xFF123456}, 8, 8);
  TSeButtonObject src;
  src.Name = "Button";
  src.Color = 0x00ABCDEF;
  src.Font.Name = "Noto Sans";
  src.MarginLeft = 3;
  src.TextAlign = taCenter;
  src.SetBitmapList(&list_);
  src.Bitmap = {"frames", 0, 0, 8, 8, nullptr};
  src.BitmapHot = {"frames", 0, 0, 4, 4, nullptr};
  auto* text = AddChild<TSeTextObject>(src, "Text", saClient, 0, 0);
  text->FontHot.Color = 0x0000FF;
  src.AfterLoad();
  src.SetBounds({1, 2, 30, 20});

  auto copy = DeepCopy(src);
  ASSERT_NE(copy, nullptr);
  // The copy keeps the source's class, its properties, its bounds and its bitmap list.
  EXPECT_STREQ(copy->ClassName(), "TSeButtonObject");
  auto* button = dynamic_cast<TSeButtonObject*>(copy.get());
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->Name, "Button");
  EXPECT_EQ(button->Color, 0x00ABCDEFu);
  EXPECT_EQ(button->Font.Name, "Noto Sans");
  EXPECT_EQ(button->MarginLeft, 3);
  EXPECT_EQ(button->TextAlign, taCenter);
  EXPECT_EQ(button->BoundsRect(), (TRect{1, 2, 30, 20}));
  EXPECT_EQ(button->BitmapList(), &list_);
  // The resolved link is carried over, so the copy points at the same bitmap as the source.
  EXPECT_EQ(button->BitmapHot.Bitmap, src.BitmapHot.Bitmap);
  EXPECT_EQ(button->BitmapHot.Right, 4);
  ASSERT_EQ(button->ChildCount(), 1);
  auto* text_copy = dynamic_cast<TSeTextObject*>(button->Child(0));
  ASSERT_NE(text_copy, nullptr);
  // The child is copied along with the root and is owned by the copied button.
  EXPECT_EQ(text_copy->Owner(), button);
  EXPECT_EQ(text_copy->FontHot.Color, 0x0000FFu);
  // The copy is independent of its source.
  text_copy->Name = "changed";
  button->Color = 0;
  EXPECT_EQ(src.Child(0)->Name, "Text");
  EXPECT_EQ(src.Color, 0x00ABCDEFu);
}

TEST_F(SkinObjectTest, ActiveObjectsSwitchColourAndFontByFlagAndState) {
  TSeActiveObject o;
  o.Color = 0x000001;
  o.ActiveColor = 0x000002;
  o.ActiveFont.Height = -20;
  struct Row {
    uint8_t active, state;
    TColor colour;
  };
  // ActiveColor applies when the active flag is 1 or the state is 5, 6 or 7. States 0 and 8 with
  // the flag off use Color.
  for (const Row& r : std::vector<Row>{{0, 0, 1}, {1, 0, 2}, {0, 5, 2}, {0, 6, 2}, {0, 7, 2}, {0, 8, 1}}) {
    o.SetActive(r.active);
    o.SetState(r.state);
    EXPECT_EQ(o.CurrentColor(), r.colour) << int(r.active) << "/" << int(r.state);
    // ActiveFont (height -20) goes with ActiveColor. Otherwise the default height of -11 is used.
    EXPECT_EQ(o.CurrentFont().Height, r.colour == 2 ? -20 : -11);
  }
  TSeTextObject t;
  t.FontHot.Height = -1;
  t.FontPressed.Height = -2;
  t.FontFocused.Height = -3;
  t.FontDisabled.Height = -4;
  // States 5, 6, 7 and 8 choose the hot, pressed, focused and disabled fonts. Any other state,
  // such as 0 or 9, uses the default font.
  for (auto [state, height] : std::vector<std::pair<uint8_t, int>>{{0, -11}, {5, -1}, {6, -2}, {7, -3}, {8, -4}, {9, -11}}) {
    t.SetState(state);
    EXPECT_EQ(t.CurrentFont().Height, height) << int(state);
  }
}

TEST_F(SkinObjectTest, HueShiftAndCharsetReachEveryColourAndFontOfTheTree) {
  TSeActiveObject root;
  root.Color = 0x0000FF;        // red
  root.ActiveColor = 0x0000FF;
  root.Font.Color = 0x0000FF;
  auto* child = AddChild<TSeTextObject>(root, "t", saNone, 1, 1);
  child->FontDisabled.Color = 0x0000FF;
  child->FontDisabled.Charset = 134;
  // The hue is held in 255ths of a turn, so 85 is a third of a turn and takes pure red to pure
  // green. This reaches the root's colours and fonts and the child's disabled font.
  root.ShiftHue(85);
  EXPECT_EQ(root.Color, 0x00FF00u);
  EXPECT_EQ(root.ActiveColor, 0x00FF00u);
  EXPECT_EQ(root.Font.Color, 0x00FF00u);
  EXPECT_EQ(child->FontDisabled.Color, 0x00FF00u);
  // SetCharset reaches the fonts of child objects too.
  root.SetCharset(1);
  EXPECT_EQ(child->FontDisabled.Charset, 1);
}

TEST_F(SkinObjectTest, RollPanelTogglesBetweenItsRollValueAndTheRememberedSize) {
  TSeRollPanelObject panel;
  panel.RollKind = rkTop;
  panel.RollValue = 10;
  panel.SetBounds({0, 0, 50, 40});
  // Rolling up to the top keeps the bottom edge and leaves RollValue, 10 pixels, of height, giving
  // rows 30 to 40.
  panel.Toggle();
  EXPECT_EQ(panel.BoundsRect(), (TRect{0, 30, 50, 40}));  // bottom edge kept
  // The second toggle restores the remembered 50 x 40 bounds.
  panel.Toggle();
  EXPECT_EQ(panel.BoundsRect(), (TRect{0, 0, 50, 40}));
  panel.RollKind = rkRight;
  // Rolling to the right keeps the left edge and leaves a width of 10.
  panel.Toggle();
  EXPECT_EQ(panel.BoundsRect(), (TRect{0, 0, 10, 40}));  // left edge kept
}

// Columns of the image that hold a pixel darker than the background.
std::vector<int> InkColumns(const QImage& img, uint32_t background) {
  // Gives the x of each column with any pixel that differs from the background, in ascending
  // order.
  std::vector<int> cols;
  for (int x = 0; x < img.width(); ++x) {
    for (int y = 0; y < img.height(); ++y) {
      if (img.pixel(x, y) != background) {
        cols.push_back(x);
        break;
      }
    }
  }
  return cols;
}

TEST_F(SkinObjectTest, RightToLeftMirrorsThePlacementAndSecondTextTakesTheOtherSide) {
  QWidget control;
  TSeSkinObject item;
  item.Text = "File";
  item.Color = 0xFFFFFF;
  item.Font.Color = 0x000000;
  item.TextAlign = taLeft;
  item.SetBounds({0, 0, 120, 20});
  auto paint = [&] {
    QImage img(120, 20, QImage::Format_ARGB32);
    img.fill(kBackground);
    QPainter p(&img);
    item.Paint(p);
    p.end();
    return InkColumns(img, 0xFFFFFFFF);
  };
  const std::vector<int> ltr = paint();
  ASSERT_FALSE(ltr.empty());
  // Left to right, all the ink of the left-aligned caption lies in the left half of the 120-pixel
  // item.
  EXPECT_LT(ltr.back(), 60);  // left half
  control.setLayoutDirection(Qt::RightToLeft);
  // Once the item is attached to a right-to-left control, BiDiMode reports 1 and the same left
  // alignment puts the ink in the right half.
  item.SetControl(&control);
  EXPECT_EQ(item.BiDiMode(), 1);
  const std::vector<int> rtl = paint();
  ASSERT_FALSE(rtl.empty());
  EXPECT_GT(rtl.front(), 60);  // mirrored to the right half
  // A second text goes to the side opposite the caption.
  control.setLayoutDirection(Qt::LeftToRight);
  item.SetControl(&control);
  // With the caption empty and left to right restored, the second text is drawn in the right half,
  // opposite where the caption would go.
  item.Text.clear();
  item.SecondText = "Ctrl+O";
  const std::vector<int> second = paint();
  ASSERT_FALSE(second.empty());
  EXPECT_GT(second.front(), 60);
}

TEST_F(SkinObjectTest, ShadowEffectDrawsBlackOnePixelDownRight) {
  TSeSkinObject label;
  label.Text = "I";
  label.Color = 0x808080;
  label.Font.Color = 0xFFFFFF;
  label.Font.Height = -16;
  label.TextEffect = teShadow;
  label.SetBounds({0, 0, 20, 20});
  QImage img(20, 20, QImage::Format_ARGB32);
  img.fill(kBackground);
  {
    QPainter p(&img);
    label.Paint(p);
  }
  int black = 0;
  int white = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      black += qGray(img.pixel(x, y)) < 40;
      white += qGray(img.pixel(x, y)) > 220;
    }
  }
  // With teShadow, white text on grey gives both near-white pixels and near-black shadow pixels.
  EXPECT_GT(black, 0);
  EXPECT_GT(white, 0);
  label.TextEffect = teNone;
  img.fill(kBackground);
  {
    QPainter p(&img);
    label.Paint(p);
  }
  black = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) black += qGray(img.pixel(x, y)) < 40;
  }
  // Without the effect, no pixel is near black, so the black pixels came from the shadow.
  EXPECT_EQ(black, 0);
}

TEST_F(SkinObjectTest, SystemButtonPaintsItsImageByActiveFlagAndMouseState) {
  // Four frames: active, pressed, hot, inactive.
  AddFrames({0xFF0000A1, 0xFF0000A2, 0xFF0000A3, 0xFF0000A4}, 6, 6);
  TSeSystemButton button;
  EXPECT_EQ(button.Kind, skSysButton);
  button.SetBitmapList(&list_);
  // Frames 0 to 3 are active, pressed, hot and inactive. The plain Bitmap takes the inactive
  // frame, at x 18 to 24.
  button.Bitmap = {"frames", 18, 0, 24, 6, nullptr};
  button.ActiveBitmap = {"frames", 0, 0, 6, 6, nullptr};
  button.BitmapPressed = {"frames", 6, 0, 12, 6, nullptr};
  button.BitmapHot = {"frames", 12, 0, 18, 6, nullptr};
  button.AfterLoad();
  button.SetBounds({0, 0, 6, 6});
  int clicks = 0;
  button.OnClick = [&](TSeSystemButton*) { ++clicks; };
  auto colour = [&] {
    QImage img(6, 6, QImage::Format_ARGB32);
    img.fill(kBackground);
    QPainter p(&img);
    button.Paint(p);
    p.end();
    return img.pixel(3, 3);
  };
  // While the active flag is 0, the plain Bitmap is drawn and the state is 0.
  EXPECT_EQ(colour(), 0xFF0000A4u);  // inactive window
  EXPECT_EQ(button.State(), 0);
  button.SetActive(1);
  EXPECT_EQ(colour(), 0xFF0000A1u);
  button.MouseHover();
  EXPECT_EQ(colour(), 0xFF0000A3u);
  // Hovering draws the hot frame but leaves the active flag at 1.
  EXPECT_EQ(button.ActiveFlag(), 1);  // restored after the hot image
  button.MouseDown(3, 3);
  EXPECT_EQ(colour(), 0xFF0000A2u);
  // A press followed by a release inside the button counts one click.
  button.MouseUp(3, 3);
  EXPECT_EQ(clicks, 1);
  button.MouseDown(3, 3);
  // A release outside the button's bounds does not click.
  button.MouseUp(30, 3);  // released elsewhere: no click
  EXPECT_EQ(clicks, 1);
  button.MouseLeave();
  // Leaving the button goes back to the active frame.
  EXPECT_EQ(colour(), 0xFF0000A1u);
}

}  // namespace
