/*
 * Lays out and paints a status bar's panels. Panel setters change one panel and then call back
 * into the owning bar, which either repaints just that panel or reruns LayoutPanels. LayoutPanels
 * stores each panel's visible_, left_ and right_. PanelRect, PanelAt, the painting code and the
 * control geometry read only those fields, so a layout must run before they mean anything.
 * PaintContent walks the panels in collection order, painting face then content under a clip, and
 * then the grip; the skinned subclass replaces the frame, face and grip painters and falls back to
 * plain drawing when its skin paints nothing.
 */
#include "skin/skin_status_bar.h"

#include <qdrawutil.h>

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>

#include "skin/skin_object.h"
#include "skin/skin_radio_button.h"

// Equal text returns early to spare a repaint. Text never affects the layout, so only this panel's
// area is invalidated.
void TSeStatusPanel::SetText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  bar_->RepaintPanel(*this);
}

// std::clamp needs 0 <= max_width_, which SetMaxWidth keeps. Example: with MaxWidth 80,
// SetWidth(120) stores 80 and SetWidth(-5) stores 0.
void TSeStatusPanel::SetWidth(int width) {
  width_ = std::clamp(width, 0, max_width_);
  bar_->LayoutPanels();
}

// Negative maxima become 0, and a width above the new maximum is cut down to it, so width_ stays
// within 0 .. max_width_.
void TSeStatusPanel::SetMaxWidth(int max_width) {
  max_width_ = std::max(0, max_width);
  width_ = std::min(width_, max_width_);
  bar_->LayoutPanels();
}

// Refuses the bar's own parent widget, which would otherwise become a child of its own child. A
// null control only clears the pointer before the relayout.
void TSeStatusPanel::SetControl(QWidget* control) {
  if (control != nullptr && control == bar_->parentWidget()) {
    throw ESkinError("Can't insert own parent");
  }
  control_ = control;
  // Reparenting puts the control in bar coordinates, which are the coordinates LayoutPanels uses
  // for its geometry.
  if (control_ != nullptr) control_->setParent(bar_);
  bar_->LayoutPanels();
}

// Each panel is held through unique_ptr, so growing the vector never moves a panel, and the
// returned reference stays valid until that panel is deleted.
TSeStatusPanel& TSeStatusPanels::Add() {
  items_.push_back(std::make_unique<TSeStatusPanel>(bar_));
  bar_->LayoutPanels();
  return *items_.back();
}

// Later panels shift down one index, and the relayout hands the freed width to the others.
void TSeStatusPanels::Delete(int index) {
  items_.erase(items_.begin() + index);
  bar_->LayoutPanels();
}

// ---- TSeCustomStatusBar -------------------------------------------------------------------

TSeCustomStatusBar::TSeCustomStatusBar(QWidget* parent) : TSeCustomControl(parent) {
  // Defaults are a raised outer bevel, a 2-pixel border and a 100 x 22 size.
  BevelInner = kbvSpace;
  BevelOuter = kbvRaised;
  SetBorderWidth(2);
  allow_styled_frame_ = false;
  resize(100, 22);
  // Tells Qt the bar paints every pixel itself, so no background is erased before each paint.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TSeCustomStatusBar::BordersChanged() { LayoutPanels(); }

void TSeCustomStatusBar::resizeEvent(QResizeEvent*) { LayoutPanels(); }

void TSeCustomStatusBar::LayoutPanels() {
  const QRect content = ContentRect();
  const int available = content.width();
  // 1. Candidates: every panel with a view priority.
  std::vector<TSeStatusPanel*> candidates;
  // Holds the summed widths of the candidates still shown, each capped by MaxWidth through
  // EffectiveWidth.
  int sum = 0;
  for (int i = 0; i < panels_.Count(); ++i) {
    TSeStatusPanel& panel = panels_[i];
    // work_width_ is reset from width_ on every run, so stretch from an earlier layout never piles
    // up.
    panel.work_width_ = panel.width_;
    panel.visible_ = panel.ViewPriority > 0;
    if (!panel.visible_) continue;
    candidates.push_back(&panel);
    sum += panel.EffectiveWidth();
  }
  // 2. Too wide: drop the lowest priorities below 100, never the last one.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](auto* a, auto* b) { return a->ViewPriority > b->ViewPriority; });
  // Candidates are sorted by descending view priority, so the back one is the least important.
  // Example: available 300 and widths 100/150/120 with priorities 100/50/80 sum to 370; the
  // priority-50 panel is dropped, leaving 220. Priorities of 100 or more are never dropped, and
  // one candidate always stays even if it overflows.
  while (sum > available && candidates.size() >= 2 && candidates.back()->ViewPriority < 100) {
    candidates.back()->visible_ = false;
    sum -= candidates.back()->EffectiveWidth();
    candidates.pop_back();
  }
  // 3. Free space goes to the stretching panels, highest stretch priority first; what
  // MaxWidth cuts off passes on.
  int extra = available - sum;
  if (extra > 0) {
    // Non-stretching panels keep their width. If no panel stretches, the extra space stays empty
    // on the right.
    std::erase_if(candidates, [](auto* p) { return p->StretchPriority <= 0; });
    while (!candidates.empty() && extra > 0) {
      // Re-sorting on each pass keeps the highest StretchPriority at the back.
      std::stable_sort(candidates.begin(), candidates.end(),
                       [](auto* a, auto* b) { return a->StretchPriority < b->StretchPriority; });
      TSeStatusPanel* last = candidates.back();
      last->work_width_ += extra;
      // Only the part that MaxWidth cuts off passes on. Example: extra 80 given to a panel of
      // width 50 and MaxWidth 100 makes work_width_ 130 but EffectiveWidth 100, so extra becomes
      // 30 and goes to the next stretching panel.
      extra = last->work_width_ - last->EffectiveWidth();
      candidates.pop_back();
    }
  }
  // 4. Left to right in collection order.
  int x = 0;
  for (int i = 0; i < panels_.Count(); ++i) {
    TSeStatusPanel& panel = panels_[i];
    // Once x reaches the content width, every further panel is hidden, even one the priority pass
    // kept, because priority order and left-to-right order differ.
    if (panel.visible_ && x >= available) panel.visible_ = false;
    panel.left_ = content.left() + x;
    // Hidden panels get zero width at the current x, so PanelRect gives them an empty area.
    panel.right_ = panel.visible_ ? panel.left_ + panel.EffectiveWidth() : panel.left_;
    if (!panel.visible_) continue;
    x += panel.EffectiveWidth();
    // A stretching panel that reaches the content width, or is the last panel, is set to end
    // exactly at the content's right edge. It is cut back if it overflows, or widened to leave no
    // gap.
    if (panel.StretchPriority > 0 && (x >= available || i == panels_.Count() - 1)) {
      panel.right_ = content.left() + content.width();
    }
    // 5. The panel's control follows it.
    if (panel.control_ != nullptr) {
      // The 1-pixel inset keeps the control inside the panel's frame.
      panel.control_->setGeometry(PanelRect(panel).adjusted(1, 1, -1, -1));
    }
  }
  // Visibility is applied in a second pass, after all the geometry is set.
  for (int i = 0; i < panels_.Count(); ++i) {
    if (panels_[i].control_ != nullptr) panels_[i].control_->setVisible(panels_[i].visible_);
  }
  update();
}

QRect TSeCustomStatusBar::PanelRect(const TSeStatusPanel& panel) const {
  const QRect content = ContentRect();
  // Panels always span the full content height; their horizontal extent comes from the last
  // layout.
  return QRect(panel.left_, content.top(), panel.right_ - panel.left_, content.height());
}

QRect TSeCustomStatusBar::GripRect() const {
  if (!SizeGrip) return {};
  const QRect content = ContentRect();
  // The grip is a square of at most 16 pixels in the bottom-right corner. QRect::right() and
  // bottom() are inclusive, hence the +1: for content spanning x 0 to 99 at height 20, the grip
  // starts at x 84 and is 16 wide.
  const int size = std::min(16, content.height());
  return QRect(content.right() + 1 - size, content.bottom() + 1 - size, size, size);
}

TSeStatusPanel* TSeCustomStatusBar::PanelAt(QPoint at) {
  for (int i = 0; i < panels_.Count(); ++i) {
    if (panels_[i].visible_ && PanelRect(panels_[i]).contains(at)) return &panels_[i];
  }
  return nullptr;
}

QString TSeCustomStatusBar::ShortenText(const QFontMetrics& fm, const QString& text, int width) {
  // Each step drops one character and measures again, so the cost grows with the text's length. If
  // even "..." alone does not fit, n reaches 0 and "..." is returned anyway.
  if (fm.horizontalAdvance(text) <= width) return text;
  const QString dots = QStringLiteral("...");
  int n = static_cast<int>(text.size());
  while (n > 0 && fm.horizontalAdvance(text.left(n) + dots) > width) --n;
  return text.left(n) + dots;
}

void TSeCustomStatusBar::RepaintPanel(const TSeStatusPanel& panel) {
  const QRect r = PanelRect(panel);
  update(r);
  // The grip overlaps the panel beneath it, so the whole grip is redrawn rather than only the part
  // inside the panel.
  if (r.intersects(GripRect())) update(GripRect());
}

void TSeCustomStatusBar::PaintBarFrame(QPainter& p) {
  if (SeVisualStyles()) {
    QStyleOption option;
    option.initFrom(this);
    option.rect = ContentRect();
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &option, &p, this);
  }
}

void TSeCustomStatusBar::PaintPanelFace(QPainter& p, const TSeStatusPanel& panel, const QRect& r) {
  if (SeVisualStyles()) {
    QStyleOption option;
    option.initFrom(this);
    option.rect = r;
    style()->drawPrimitive(QStyle::PE_FrameStatusBarItem, &option, &p, this);
    // Styles that draw no pane frame still show where a framed panel is.
    if (panel.Framed) qDrawShadePanel(&p, r, palette(), true, 1);
    return;
  }
  // Classic look: the panel is filled with the control colour, then framed with the shadow colour
  // passed before the highlight.
  p.fillRect(r, Color());
  if (panel.Framed) se_classic::Frame(p, r, se_classic::kBtnShadow, se_classic::kBtnHighlight);
}

void TSeCustomStatusBar::PaintPanelContent(QPainter& p, TSeStatusPanel& panel, const QRect& r) {
  // Owner-drawn panels get only the callback with the panel rect; with no callback, nothing is
  // drawn over the face.
  if (panel.Style == psOwnerDraw) {
    if (OnDrawPanel) OnDrawPanel(this, panel, r, p);
    return;
  }
  const int w = r.width();
  QImage image;
  // No image list, a negative ImageIndex or one out of range leaves image null, which makes iw and
  // gap zero below.
  if (Images != nullptr && panel.ImageIndex >= 0 &&
      panel.ImageIndex < static_cast<int>(Images->size())) {
    image = (*Images)[panel.ImageIndex];
  }
  const int iw = image.isNull() ? 0 : image.width();
  const int gap = image.isNull() ? 0 : iw + panel.Spacing;
  const QFontMetrics fm(WorkFont());
  const QString full = QString::fromStdString(panel.text_);
  // text_w is the text's width, capped to what the margins and image leave. Example: w 100, a
  // 16-pixel image, Spacing 4 and Margin 2 give gap 20 and a cap of 76.
  int text_w = std::min(fm.horizontalAdvance(full), w - gap - 2 * panel.Margin);
  int image_x, text_left, text_right;
  if (panel.Layout == sglGlyphLeft) {
    image_x = panel.Margin;
    text_left = panel.Margin + gap;
    text_right = w - panel.Margin;
  } else {
    image_x = w - panel.Margin - iw;
    text_left = panel.Margin;
    text_right = w - panel.Margin - gap;
  }
  // Centering treats image plus text as one block. Continuing the example with 40-pixel text:
  // block is 60 and start is 20, so the image sits at 20 and the text spans 40 to 80.
  if (panel.Alignment & Qt::AlignHCenter) {
    const int block = iw + (image.isNull() ? 0 : panel.Spacing) + text_w;
    const int start = (w - block) / 2;
    if (panel.Layout == sglGlyphLeft) {
      image_x = start;
      text_left = start + gap;
      text_right = text_left + text_w;
    } else {
      text_left = start;
      text_right = start + text_w;
      image_x = text_right + panel.Spacing;
    }
  }
  // ShowImage only suppresses the drawing; the image's space is still reserved by the layout
  // above.
  if (panel.ShowImage && !image.isNull()) {
    p.drawImage(r.left() + image_x, r.top() + (r.height() - image.height()) / 2, image);
  }
  const QRect text_rect(r.left() + text_left, r.top(), text_right - text_left, r.height());
  // Text wider than its rectangle minus 4 pixels is given the "..." ending.
  const QString text = ShortenText(fm, full, text_rect.width() - 4);
  Qt::Alignment h = panel.Alignment & Qt::AlignHorizontal_Mask;
  // In right-to-left layouts, left and right alignment swap, mirroring the text within its
  // rectangle.
  if (layoutDirection() == Qt::RightToLeft) h = QStyle::visualAlignment(Qt::RightToLeft, h);
  // save and restore keep the pen change from reaching the painting of later panels.
  p.save();
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(text_rect, static_cast<int>(h | Qt::AlignVCenter | Qt::TextSingleLine), text);
  p.restore();
}

void TSeCustomStatusBar::PaintGrip(QPainter& p) {
  const QRect g = GripRect();
  if (g.isEmpty()) return;
  if (SeVisualStyles()) {
    QStyleOption option;
    option.initFrom(this);
    option.rect = g;
    style()->drawControl(QStyle::CE_SizeGrip, &option, &p, this);
    return;
  }
  // Three diagonal ridges of highlight and shadow.
  p.save();
  for (int i = 0; i < 3; ++i) {
    // d is 3, 7 and 11. Each ridge is one highlight line followed by two shadow lines one and two
    // pixels further in, each running from the bottom edge up to the right edge.
    const int d = 4 * i + 3;
    p.setPen(se_classic::kBtnHighlight);
    p.drawLine(g.right() - d, g.bottom(), g.right(), g.bottom() - d);
    p.setPen(se_classic::kBtnShadow);
    p.drawLine(g.right() - d + 1, g.bottom(), g.right(), g.bottom() - d + 1);
    p.drawLine(g.right() - d + 2, g.bottom(), g.right(), g.bottom() - d + 2);
  }
  p.restore();
}

void TSeCustomStatusBar::PaintContent(QPainter& p) {
  // Painting order is base, bar frame, panels and then the grip, so the grip stays on top of the
  // last panel.
  TSeCustomControl::PaintContent(p);
  PaintBarFrame(p);
  for (int i = 0; i < panels_.Count(); ++i) {
    TSeStatusPanel& panel = panels_[i];
    if (!panel.visible_ || panel.right_ <= panel.left_) continue;
    const QRect r = PanelRect(panel);
    p.save();
    QRegion clip(r);
    // Cutting the control's geometry out of the clip keeps the face and text from being painted
    // under the child widget.
    if (panel.control_ != nullptr) clip -= QRegion(panel.control_->geometry());
    p.setClipRegion(clip, Qt::IntersectClip);
    PaintPanelFace(p, panel, r);
    // Content is clipped a further pixel inward so it never draws over the face's frame.
    p.setClipRegion(clip.intersected(QRegion(r.adjusted(1, 1, -1, -1))), Qt::IntersectClip);
    PaintPanelContent(p, panel, r);
    p.restore();
  }
  PaintGrip(p);
}

void TSeCustomStatusBar::mousePressEvent(QMouseEvent* event) {
  // Click callbacks run first, and the base handler still sees every press afterward.
  if (TSeStatusPanel* panel = PanelAt(event->position().toPoint()); panel && OnPanelClick) {
    OnPanelClick(*panel);
  }
  TSeCustomControl::mousePressEvent(event);
}

void TSeCustomStatusBar::mouseDoubleClickEvent(QMouseEvent* event) {
  if (TSeStatusPanel* panel = PanelAt(event->position().toPoint()); panel && OnPanelDblClick) {
    OnPanelDblClick(*panel);
  }
  TSeCustomControl::mouseDoubleClickEvent(event);
}

// ---- TSeSkinStatusBar ---------------------------------------------------------------------

TSeSkinStatusBar::TSeSkinStatusBar(QWidget* parent)
    : TSeCustomStatusBar(parent), TSeSkinnedControl(this, "StatusBar") {}

bool TSeSkinStatusBar::event(QEvent* e) {
  // An event that HandleSkinMessage reports as handled never reaches the status bar's own event
  // handling.
  return HandleSkinMessage(e) || TSeCustomStatusBar::event(e);
}

void TSeSkinStatusBar::PaintBorder(QPainter& p) {
  // The clip holds the ring outside the content; the frame is laid out to the bar.
  if (!IsSkinned() || !PaintSkinPart(SkinCopy(), "Frame", 0, rect(), p)) {
    // Falls back to the plain border when the bar is unskinned or when PaintSkinPart reports that
    // it painted nothing.
    TSeCustomStatusBar::PaintBorder(p);
  }
}

void TSeSkinStatusBar::PaintBarFrame(QPainter& p) {
  // Paints the same "Frame" part over the same whole-bar rect as PaintBorder, so the border ring
  // and the inner area form one picture.
  if (!IsSkinned() || !PaintSkinPart(SkinCopy(), "Frame", 0, rect(), p)) {
    TSeCustomStatusBar::PaintBarFrame(p);
  }
}

void TSeSkinStatusBar::PaintPanelFace(QPainter& p, const TSeStatusPanel& panel, const QRect& r) {
  // Used only when the skin has a "Panel" object. The caller has already clipped to this panel, so
  // drawing "Frame" across the whole bar lays down only the bar background behind the panel before
  // "Panel" is drawn on it.
  if (IsSkinned() && SkinCopy()->FindObjectByName("Panel") != nullptr) {
    PaintSkinPart(SkinCopy(), "Frame", 0, rect(), p);
    PaintSkinPart(SkinCopy(), "Panel", 0, r, p);
    return;
  }
  TSeCustomStatusBar::PaintPanelFace(p, panel, r);
}

void TSeSkinStatusBar::PaintGrip(QPainter& p) {
  // A missing grip and a failed skin paint both fall back to the base, which returns at once for
  // an empty grip.
  if (!IsSkinned() || GripRect().isEmpty() ||
      !PaintSkinPart(SkinCopy(), "Gripper", 0, GripRect(), p)) {
    TSeCustomStatusBar::PaintGrip(p);
  }
}
