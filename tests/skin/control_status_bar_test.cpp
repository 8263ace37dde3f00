// The status bar: panel layout by view and stretch priority, painting, shortened
// texts, repaints, panel controls.

#include "control_fixture.h"
#include "skin/skin_status_bar.h"

namespace {

using control_test::ClassicTest;
using control_test::Render;
using control_test::SendMouse;

// Counts the repaints that panel changes ask for.
class CountingBar : public TSeSkinStatusBar {
 public:
  using TSeSkinStatusBar::TSeSkinStatusBar;
  // Number of RepaintPanel calls since the bar was made.
  int panel_repaints = 0;

 protected:
  void RepaintPanel(const TSeStatusPanel& panel) override {
    ++panel_repaints;
    // Passes on to the base so that the panel is still painted after being counted.
    TSeSkinStatusBar::RepaintPanel(panel);
  }
};

class StatusBarTest : public ClassicTest {
 protected:
  StatusBarTest() {
    window_.resize(535, 100);
    bar_ = new CountingBar(&window_);
    bar_->setGeometry(0, 78, 535, 22);
    window_.show();  // resizes reach a shown bar at once
  }
  // Adds a panel with view priority 100 and no stretch unless given, setting the width only after
  // both priorities.
  TSeStatusPanel& Add(int width, int view = 100, int stretch = 0) {
    TSeStatusPanel& p = bar_->Panels().Add();
    p.ViewPriority = view;
    p.StretchPriority = stretch;
    p.SetWidth(width);
    return p;
  }
  // The left and right edge of each panel, or (-1, -1) for a hidden one.
  std::vector<std::pair<int, int>> Spans() const {
    std::vector<std::pair<int, int>> spans;
    for (int i = 0; i < bar_->Panels().Count(); ++i) {
      const TSeStatusPanel& p = bar_->Panels()[i];
      spans.push_back(p.Visible() ? std::pair{p.Left(), p.Right()} : std::pair{-1, -1});
    }
    return spans;
  }
  QWidget window_;
  CountingBar* bar_;
};

TEST_F(StatusBarTest, MainWindowBarPlacesItsTwoPanels) {
  EXPECT_EQ(bar_->BorderWidth(), 2);
  EXPECT_EQ(bar_->BevelOuter(), kbvRaised);
  EXPECT_EQ(bar_->BevelInner(), kbvSpace);
  Add(10);
  Add(300);
  // The border is 2, so the first panel spans 2 to 12 and the next one starts where it ends: 12 to
  // 312.
  EXPECT_EQ(Spans(), (std::vector<std::pair<int, int>>{{2, 12}, {12, 312}}));
  const QImage image = Render(*bar_);
  // Sunken panel frames, and the bar plain beyond them.
  EXPECT_EQ(image.pixelColor(2, 10), se_classic::kBtnShadow);
  EXPECT_EQ(image.pixelColor(11, 10), se_classic::kBtnHighlight);
  EXPECT_EQ(image.pixelColor(12, 2), se_classic::kBtnShadow);
  EXPECT_EQ(image.pixelColor(311, 19), se_classic::kBtnHighlight);
  // Row 1 and the columns outside the panels keep the bar's plain face colour.
  for (int x : {0, 1, 312, 400, 500}) EXPECT_EQ(image.pixelColor(x, 1), se_classic::kBtnFace) << x;
  EXPECT_EQ(image.pixelColor(400, 10), se_classic::kBtnFace);
}

TEST_F(StatusBarTest, ShrinkingHidesLowPrioritiesFirstNeverTheLastOne) {
  Add(100, 50);
  Add(100, 100);
  Add(100, 20);
  Add(100, 80);
  // Four panels of 100 need 400 of the 246. Those with priority 100 and 80 (panels 1 and 3) take
  // 200 and fit; 20 and 50 are hidden. The kept ones pack to 2..102 and 102..202.
  bar_->resize(250, 22);  // content 246: two of the four fit
  EXPECT_EQ(Spans(), (std::vector<std::pair<int, int>>{{-1, -1}, {2, 102}, {-1, -1}, {102, 202}}));
  // The content is 56 wide: the 80 panel goes, and the 100 panel stays although its 100 does not
  // fit.
  bar_->resize(60, 22);  // the 100 % panel is never hidden for room
  EXPECT_EQ(Spans(), (std::vector<std::pair<int, int>>{{-1, -1}, {2, 102}, {-1, -1}, {-1, -1}}));
  // Panel 1 drops to 10, below panel 3's 80, so panel 1 is hidden and panel 3 alone stays at
  // 2..102.
  bar_->Panels()[1].ViewPriority = 10;
  bar_->LayoutPanels();  // now the lowest; the last candidate stays though it does not fit
  EXPECT_EQ(Spans(), (std::vector<std::pair<int, int>>{{-1, -1}, {-1, -1}, {-1, -1}, {2, 102}}));
}

// A view priority of 0 hides the panel even with room to spare, and the third panel moves left to
// 52.
TEST_F(StatusBarTest, ViewPriorityZeroHides) {
  Add(50);
  Add(50, 0);
  Add(50);
  EXPECT_EQ(Spans(), (std::vector<std::pair<int, int>>{{2, 52}, {-1, -1}, {52, 102}}));
}

TEST_F(StatusBarTest, FreeSpaceGoesToTheHighestStretchPriorityAndPassesOn) {
  Add(50, 100, 10);
  TSeStatusPanel& capped = Add(50, 100, 90);
  // Content 535 - 4 = 531 and panels 150, so 381 free. The 90 stretch panel grows by 150 to its
  // 200 maximum and the other 231 go to the 10 stretch panel: 50 + 231 = 281 wide, spanning
  // 2..283.
  capped.SetMaxWidth(200);
  Add(50);
  // Content 531: 381 free; the 90 % panel takes up to its maximum, the rest passes on.
  EXPECT_EQ(Spans(), (std::vector<std::pair<int, int>>{{2, 283}, {283, 483}, {483, 533}}));
}

TEST_F(StatusBarTest, LastStretchingPanelReachesTheRightEdge) {
  Add(50);
  Add(60, 100, 50);
  // Stretching ends at 533, the bar's width less the 2 pixel border.
  EXPECT_EQ(Spans(), (std::vector<std::pair<int, int>>{{2, 52}, {52, 533}}));
}

// A negative width becomes 0; a maximum below the current width cuts it down; later widths are
// capped too.
TEST_F(StatusBarTest, WidthClampsToMaxWidth) {
  TSeStatusPanel& panel = Add(50);
  panel.SetWidth(-5);
  EXPECT_EQ(panel.Width(), 0);
  panel.SetWidth(300);
  panel.SetMaxWidth(120);
  EXPECT_EQ(panel.Width(), 120);
  panel.SetWidth(500);
  EXPECT_EQ(panel.Width(), 120);
}

// The first SetText asks for one repaint, the same text again asks for none, and a different text,
// here the empty one, asks for one more.
TEST_F(StatusBarTest, SameTextAsksForNoRepaint) {
  TSeStatusPanel& panel = Add(300);
  panel.SetText("与服务器的校时已经完成");
  EXPECT_EQ(bar_->panel_repaints, 1);
  panel.SetText("与服务器的校时已经完成");
  EXPECT_EQ(bar_->panel_repaints, 1);
  panel.SetText("");
  EXPECT_EQ(bar_->panel_repaints, 2);
}

TEST_F(StatusBarTest, LongTextEndsInDots) {
  const QFontMetrics fm(bar_->font());
  const QString text = QStringLiteral("与服务器的校时已经完成。");
  // A text that fits in 1000 comes back unchanged.
  EXPECT_EQ(TSeCustomStatusBar::ShortenText(fm, text, 1000), text);
  const QString cut = TSeCustomStatusBar::ShortenText(fm, text, 60);
  ASSERT_TRUE(cut.endsWith("..."));
  EXPECT_LE(fm.horizontalAdvance(cut), 60);
  // One more character would not fit.
  EXPECT_GT(fm.horizontalAdvance(text.left(cut.size() - 2) + "..."), 60);
  // When not even one character fits beside them, only the dots remain.
  EXPECT_EQ(TSeCustomStatusBar::ShortenText(fm, text, 2), "...");
}

TEST_F(StatusBarTest, ControlFollowsItsPanelAndTheOwnParentIsRefused) {
  Add(100);
  TSeStatusPanel& panel = Add(100);
  QWidget* inside = new QWidget;
  panel.SetControl(inside);
  // The control is reparented to the bar and placed in its panel's rectangle inset by 1 pixel on
  // each side.
  EXPECT_EQ(inside->parentWidget(), bar_);
  EXPECT_EQ(inside->geometry(), bar_->PanelRect(panel).adjusted(1, 1, -1, -1));
  try {
    // window_ is the bar's parent, so this must throw ESkinError with the message below.
    panel.SetControl(&window_);
    FAIL() << "no exception";
  } catch (const ESkinError& e) {
    EXPECT_STREQ(e.what(), "Can't insert own parent");
  }
}

TEST_F(StatusBarTest, PanelClicksNameThePanel) {
  Add(100);
  Add(100);
  std::vector<const TSeStatusPanel*> clicked;
  bar_->OnPanelClick = [&](TSeStatusPanel& p) { clicked.push_back(&p); };
  // x = 150 lies in panel 1 (102..202); x = 400 is past every panel and gives no callback.
  SendMouse(bar_, QEvent::MouseButtonPress, {150, 10});
  SendMouse(bar_, QEvent::MouseButtonPress, {400, 10});
  ASSERT_EQ(clicked.size(), 1u);
  EXPECT_EQ(clicked[0], &bar_->Panels()[1]);
}

TEST_F(StatusBarTest, SkinnedBarPaintsTheSkinsFrame) {
  Add(10);
  Add(300);
  const QImage classic = Render(*bar_);
  auto engine = control_test::RovivaEngine();
  bar_->SetSkinEngine(engine.get());
  ASSERT_TRUE(bar_->IsSkinned());
  // Columns 400 to 500 lie beyond both panels, on the bar's own face.
  EXPECT_NE(Render(*bar_).copy(400, 2, 100, 18), classic.copy(400, 2, 100, 18));
}

}  // namespace
