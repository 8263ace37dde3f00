// The plain label: its auto size against QLabel's own for the same text, and markup
// shown as the characters it is made of.

#include <gtest/gtest.h>

#include <QFont>
#include <QLabel>
#include <QWidget>
#include <string>

#include "app/look.h"
#include "app/std_controls.h"
#include "support/qt/msg_pump.h"
#include "support/qt/widget_app.h"

namespace {

struct SizeRow {
  const char* caption;
  Qt::Alignment alignment;
};

class LabelSizeTest : public ::testing::TestWithParam<SizeRow> {
 protected:
  static void SetUpTestSuite() {
    testing_support::EnsureWidgetApplication();
    InstallFontSubstitutes();
  }
};

TEST_P(LabelSizeTest, IsTheSizeQLabelGivesTheSameText) {
  QFont font("宋体");
  font.setPixelSize(12);
  TLabel label;
  label.setFont(font);
  label.setAlignment(GetParam().alignment);
  label.SetCaption("8");  // a size to change from
  label.SetCaption(GetParam().caption);

  QLabel reference;
  reference.setTextFormat(Qt::PlainText);
  reference.setFont(font);
  reference.setAlignment(GetParam().alignment);
  reference.setText("8");
  reference.adjustSize();
  reference.setText(QString::fromStdString(GetParam().caption));
  reference.adjustSize();
  EXPECT_EQ(label.size(), reference.size());
}

INSTANTIATE_TEST_SUITE_P(
    Captions, LabelSizeTest,
    ::testing::Values(SizeRow{"0", Qt::AlignLeft | Qt::AlignVCenter},
                      SizeRow{"2147483647", Qt::AlignLeft | Qt::AlignVCenter},
                      SizeRow{"访问量", Qt::AlignLeft | Qt::AlignVCenter},
                      SizeRow{"正在连接...", Qt::AlignLeft | Qt::AlignVCenter},
                      SizeRow{"2026/12/12 17:13:58", Qt::AlignLeft | Qt::AlignVCenter},
                      SizeRow{"", Qt::AlignLeft | Qt::AlignVCenter},
                      SizeRow{"a & b", Qt::AlignLeft | Qt::AlignVCenter},
                      SizeRow{"two\nlines", Qt::AlignLeft | Qt::AlignVCenter},
                      SizeRow{"定时校时已启动，间隔为：600秒。", Qt::AlignRight | Qt::AlignTop},
                      SizeRow{"time.example", Qt::AlignHCenter | Qt::AlignBottom}));

// A label nobody sees (its window's updates off, as without a display) takes the size
// of its last caption once the event loop is idle, not at each caption of a burst; one
// that can be drawn takes it at once.
TEST(LabelSizeTimingTest, UnseenLabelIsSizedToItsLastCaptionWhenIdle) {
  testing_support::EnsureWidgetApplication();
  QWidget window;
  TLabel* label = new TLabel(&window);
  label->SetCaption("1");
  const QSize one = label->size();
  TLabel seen;
  seen.SetCaption("1234567");
  const QSize seven = seen.size();
  ASSERT_NE(one, seven);

  window.setUpdatesEnabled(false);
  label->SetCaption("123");
  label->SetCaption("1234567");
  EXPECT_EQ(label->Caption(), "1234567");
  EXPECT_TRUE(label->SizePending());
  EXPECT_EQ(label->size(), one);
  testing_support::PumpFor(20);
  EXPECT_FALSE(label->SizePending());
  EXPECT_EQ(label->size(), seven);

  // Seen again: sized at once, and nothing left to do when idle.
  window.setUpdatesEnabled(true);
  label->SetCaption("1");
  EXPECT_EQ(label->size(), one);
  EXPECT_FALSE(label->SizePending());
}

TEST(LabelTextTest, MarkupIsShownAsText) {
  testing_support::EnsureWidgetApplication();
  TLabel label;
  label.SetCaption("<b>x</b>");
  QLabel rich;
  rich.setText("<b>x</b>");
  rich.adjustSize();
  EXPECT_EQ(label.Caption(), "<b>x</b>");
  // All eight characters take room, not one bold x.
  EXPECT_GT(label.width(), 3 * rich.width());
}

}  // namespace
