// The counter window as a visit leaves it: widened to 164 with a count written.
// Pixels: the panel's colour across the whole width, and the count on the baseline of
// "访问量：" beside it.

#include <gtest/gtest.h>

#include <QImage>
#include <optional>

#include "app/form2.h"
#include "app/look.h"
#include "skin/skin_label.h"
#include "support/qt/widget_app.h"

namespace {

const QColor kPanel(212, 208, 200);  // the system's scroll-bar colour

class CounterWindowTest : public ::testing::Test {
 protected:
  CounterWindowTest() {
    testing_support::EnsureWidgetApplication();
    InstallFontSubstitutes();
    form_ = std::make_unique<TForm2>();
    form_->resize(164, form_->height());  // what a visit does
    form_->timecountshow->SetCaption("8");
  }
  QImage Render() {
    QImage image(form_->size(), QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    form_->render(&image);
    return image;
  }
  std::unique_ptr<TForm2> form_;
};

TEST_F(CounterWindowTest, PanelFillsTheWidenedWindow) {
  const QImage image = Render();
  for (int x : {150, 156, 160, 163}) {
    EXPECT_EQ(image.pixelColor(x, 2), kPanel) << "x " << x;
    EXPECT_EQ(image.pixelColor(x, image.height() - 1), kPanel) << "x " << x;
  }
}

// Rows [top, bottom] of dark pixels in the columns of a label.
std::optional<std::pair<int, int>> DarkRows(const QImage& image, const QWidget* label) {
  std::optional<std::pair<int, int>> rows;
  const QRect r(label->mapTo(label->window(), QPoint(0, 0)), label->size());
  for (int y = 0; y < image.height(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      if (image.pixelColor(x, y).lightness() > 150) continue;
      if (!rows) rows = {y, y};
      rows->second = y;
      break;
    }
  }
  return rows;
}

TEST_F(CounterWindowTest, CountStandsOnTheBaselineOfItsTitle) {
  const QImage image = Render();
  const auto title = DarkRows(image, form_->SeSkinLabel2);
  const auto count = DarkRows(image, form_->timecountshow);
  ASSERT_TRUE(title && count);
  // A digit sits on the baseline; the ideographs reach a little below it.
  EXPECT_GE(count->first, title->first);
  EXPECT_LE(count->second, title->second);
  EXPECT_GE(count->second, title->second - 3) << "the count floats above the baseline";
  EXPECT_EQ(form_->timecountshow->geometry(), QRect(80, 10, 60, 19));
}

}  // namespace
