#include "skin/skin_group_box.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <map>
#include <utility>

#include "skin/skin_object.h"

namespace {

// How far below the top of its rectangle a style draws the group-box frame (styles
// keep room there for a caption of their own), found once per style and font height
// by drawing the frame into a probe image.
int StyleFrameTopOffset(const QWidget* w) {
  static std::map<std::pair<const QStyle*, int>, int> offsets;
  const auto key = std::make_pair(w->style(), QFontMetrics(w->font()).height());
  if (auto it = offsets.find(key); it != offsets.end()) return it->second;
  QImage probe(48, 4 * key.second + 48, QImage::Format_ARGB32_Premultiplied);
  probe.fill(Qt::transparent);
  QPainter p(&probe);
  QStyleOptionFrame option;
  option.initFrom(w);
  option.rect = probe.rect();
  option.lineWidth = 1;
  w->style()->drawPrimitive(QStyle::PE_FrameGroupBox, &option, &p, w);
  p.end();
  int offset = 0;
  for (int y = 0; y < probe.height() && offset == 0; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(probe.constScanLine(y));
    for (int x = 0; x < probe.width(); ++x) {
      if (qAlpha(row[x]) != 0) {
        offset = y;
        break;
      }
    }
  }
  offsets[key] = offset;
  return offset;
}

}  // namespace

TSeCustomGroupBox::TSeCustomGroupBox(QWidget* parent) : TSeCustomControl(parent) {
  resize(100, 90);
}

void TSeCustomGroupBox::SetCaption(const std::string& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  update();
}

void TSeCustomGroupBox::SetCaptionMargin(int margin) {
  caption_margin_ = margin;
  update();
}

int TSeCustomGroupBox::CaptionHeight() const { return QFontMetrics(font()).height(); }

QRect TSeCustomGroupBox::CaptionRect() const {
  const int h = CaptionHeight();
  if (caption_.empty()) return QRect(caption_margin_, 0, 0, h);
  const int w = QFontMetrics(font()).horizontalAdvance(QString::fromStdString(caption_));
  return QRect(caption_margin_ - 3, 0, w + 6, h);
}

QRect TSeCustomGroupBox::FrameRect() const {
  return QRect(QPoint(3, CaptionHeight() / 2 + 1), QPoint(width() - 3, height() - 3));
}

QRect TSeCustomGroupBox::ClientRect() const {
  return QRect(QPoint(0, CaptionHeight()), QPoint(width() - 1, height() - 1));
}

void TSeCustomGroupBox::PaintContent(QPainter& p) {
  TSeCustomControl::PaintContent(p);
  PaintFrame(p);
  PaintCaptionText(p);
}

void TSeCustomGroupBox::PaintFrame(QPainter& p) {
  const QRect f = FrameRect();
  const QRect c = CaptionRect();
  if (SeVisualStyles()) {
    // The style's group-box frame in the frame rectangle, with the caption's
    // rectangle clipped out: the gap is where the caption goes.
    QStyleOptionFrame option;
    option.initFrom(this);
    option.rect = f.adjusted(0, -StyleFrameTopOffset(this), 0, 0);
    option.lineWidth = 1;
    option.midLineWidth = 0;
    p.save();
    if (c.width() > 0) p.setClipRegion(QRegion(rect()).subtracted(QRegion(c)), Qt::IntersectClip);
    style()->drawPrimitive(QStyle::PE_FrameGroupBox, &option, &p, this);
    p.restore();
    return;
  }
  // Etched: the lines in highlight, then the same lines one pixel up-left in shadow,
  // from the top-left corner to the caption, and from the caption around the box.
  auto lines = [&](int d) {
    const int l = f.left() + d, t = f.top() + d, r = f.right() + d, b = f.bottom() + d;
    if (c.width() > 0) {
      p.drawLine(l, t, c.left() - 1, t);
      p.drawLine(c.right() + 1, t, r, t);
    } else {
      p.drawLine(l, t, r, t);
    }
    p.drawLine(r, t, r, b);
    p.drawLine(r, b, l, b);
    p.drawLine(l, b, l, t);
  };
  p.save();
  p.setPen(se_classic::kBtnHighlight);
  lines(0);
  p.setPen(se_classic::kBtnShadow);
  lines(-1);
  p.restore();
}

void TSeCustomGroupBox::PaintCaptionText(QPainter& p) {
  if (caption_.empty()) return;
  const QString text = QString::fromStdString(caption_);
  if (SeVisualStyles()) {
    // Single line, centred both ways in the caption's rectangle, in the style's text.
    style()->drawItemText(&p, CaptionRect(), Qt::AlignCenter | Qt::TextSingleLine, palette(),
                          isEnabled(), text, QPalette::WindowText);
    return;
  }
  se_classic::DrawCaption(p, CaptionRect(), Qt::AlignCenter | Qt::TextSingleLine, text,
                          palette().color(QPalette::WindowText), isEnabled());
}

TSeSkinGroupBox::TSeSkinGroupBox(QWidget* parent)
    : TSeCustomGroupBox(parent), TSeSkinnedControl(this, "GroupBox") {}

bool TSeSkinGroupBox::event(QEvent* e) {
  return HandleSkinMessage(e) || TSeCustomGroupBox::event(e);
}

void TSeSkinGroupBox::PaintFrame(QPainter& p) {
  if (!IsSkinned() || SkinCopy()->FindObjectByName("Frame") == nullptr) {
    return TSeCustomGroupBox::PaintFrame(p);
  }
  if (!Transparent()) {
    if (QWidget* parent = parentWidget()) {
      p.fillRect(ClientRect(), parent->palette().color(parent->backgroundRole()));
    }
  }
  p.save();
  const QRect c = CaptionRect();
  if (c.width() > 0) p.setClipRegion(QRegion(rect()).subtracted(QRegion(c)), Qt::IntersectClip);
  PaintSkinPart(SkinCopy(), "Frame", 0, FrameRect(), p);
  p.restore();
}

void TSeSkinGroupBox::PaintCaptionText(QPainter& p) {
  if (!IsSkinned()) return TSeCustomGroupBox::PaintCaptionText(p);
  const QRect c = CaptionRect();
  PaintSkinPart(SkinCopy(), "Caption", 0, c, p);
  if (UseCheckBox || Caption().empty()) return;
  TSeSkinObject* caption = SkinCopy()->FindObjectByName("Caption");
  p.save();
  if (caption != nullptr) {
    p.setFont(caption->CurrentFont().ToQFont());
    p.setPen(ToQColor(caption->CurrentFont().Color));
  } else {
    p.setPen(palette().color(QPalette::WindowText));
  }
  p.drawText(c, Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(Caption()));
  p.restore();
}
