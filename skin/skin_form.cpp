#include "skin/skin_form.h"

TSeSkinForm::TSeSkinForm(QWidget* owner)
    : QObject(owner), Caption(owner->windowTitle().toStdString()), owner_(owner) {}

void TSeSkinForm::Loaded() {
  loaded_ = true;
  ApplyFrame();
}

void TSeSkinForm::SetBorderStyle(TSeBorderStyle style) {
  border_style_ = style;
  if (loaded_) ApplyFrame();
}

void TSeSkinForm::SetStayOnTop(bool stay_on_top) {
  stay_on_top_ = stay_on_top;
  if (loaded_) ApplyFrame();
}

void TSeSkinForm::ApplyFrame() {
  const bool was_visible = owner_->isVisible();
  owner_->setWindowFlag(Qt::FramelessWindowHint, border_style_ == kbsNone);
  // The owner may be top-most by its own style; only add the flag here.
  if (stay_on_top_) owner_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // Changing window flags hides a shown window; bring it back as it was.
  if (was_visible) owner_->show();
}
