// The accelerator of a radio button's or check box's caption: Alt and the marked
// letter focus the control and do what a click does.

#include <gtest/gtest.h>

#include <QShortcut>
#include <QWidget>

#include "skin/skin_check_box.h"
#include "skin/skin_radio_button.h"
#include "support/qt/widget_app.h"

namespace {

// Made before any widget of a fixture.
struct WidgetApp {
  WidgetApp() { testing_support::EnsureWidgetApplication(); }
};

class MarkAcceleratorTest : public ::testing::Test, private WidgetApp {
 protected:
  // The accelerator of control (null when it has none): its key must be key.
  static QShortcut* Accelerator(QWidget* control, const char* key) {
    QShortcut* shortcut = control->findChild<QShortcut*>();
    if (shortcut != nullptr) {
      EXPECT_EQ(shortcut->key(), QKeySequence(QString::fromLatin1(key)));
    }
    return shortcut;
  }
  QWidget window_;
};

TEST_F(MarkAcceleratorTest, RadioButtonIsFocusedAndChecked) {
  auto* ten = new TSeSkinRadioButton(&window_);
  auto* twenty = new TSeSkinRadioButton(&window_);
  ten->SetCaption("&10分钟");
  twenty->SetCaption("&20分钟");
  twenty->SetChecked(true);
  int clicks = 0;
  ten->OnClick = [&] { ++clicks; };
  QShortcut* shortcut = Accelerator(ten, "Alt+1");
  ASSERT_NE(shortcut, nullptr);
  emit shortcut->activated();
  EXPECT_TRUE(ten->Checked());
  EXPECT_FALSE(twenty->Checked());
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(window_.focusWidget(), ten);
  emit shortcut->activated();
  EXPECT_TRUE(ten->Checked()) << "a checked radio button stays checked";
  EXPECT_EQ(clicks, 1);
}

TEST_F(MarkAcceleratorTest, CheckBoxChangesItsStateAsAClickDoes) {
  auto* box = new TSeSkinCheckBox(&window_);
  box->SetCaption("自动&A");
  QShortcut* shortcut = Accelerator(box, "Alt+A");
  ASSERT_NE(shortcut, nullptr);
  emit shortcut->activated();
  EXPECT_EQ(box->State(), cbChecked);
  EXPECT_EQ(window_.focusWidget(), box);
  emit shortcut->activated();
  EXPECT_EQ(box->State(), cbUnchecked);
  box->setEnabled(false);
  emit shortcut->activated();
  EXPECT_EQ(box->State(), cbUnchecked) << "a disabled box ignores its accelerator";
}

TEST_F(MarkAcceleratorTest, CaptionWithoutAcceleratorHasNoneAndAChangeReplacesIt) {
  auto* box = new TSeSkinCheckBox(&window_);
  box->SetCaption("&Xyz");
  ASSERT_NE(Accelerator(box, "Alt+X"), nullptr);
  box->SetCaption("&Yes");
  EXPECT_EQ(box->findChildren<QShortcut*>().size(), 1);
  EXPECT_NE(Accelerator(box, "Alt+Y"), nullptr);
  box->SetCaption("plain && simple");
  EXPECT_EQ(box->findChild<QShortcut*>(), nullptr);
}

}  // namespace
