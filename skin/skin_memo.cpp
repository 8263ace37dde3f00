#include "skin/skin_memo.h"

#include <QPainter>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionFrame>

#include "skin/control_base.h"
#include "skin/skin_object.h"
#include "skin/skin_radio_button.h"

namespace {
constexpr int kFrameWidth = 2;
}

TSeCustomMemo::TSeCustomMemo(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setFrameShape(QFrame::NoFrame);
  // The frame is ours: two pixels around the text area.
  setViewportMargins(kFrameWidth, kFrameWidth, kFrameWidth, kFrameWidth);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  document()->setDocumentMargin(2);
  setAttribute(Qt::WA_Hover);
}

std::vector<std::string> TSeCustomMemo::Lines() const {
  std::vector<std::string> lines;
  for (const QString& line : toPlainText().split(QLatin1Char('\n'))) {
    lines.push_back(line.toStdString());
  }
  return lines;
}

void TSeCustomMemo::SetLines(const std::vector<std::string>& lines) {
  QStringList list;
  for (const std::string& line : lines) list << QString::fromStdString(line);
  setPlainText(list.join(QLatin1Char('\n')));
}

void TSeCustomMemo::SetColor(const QColor& color) {
  QPalette pal = palette();
  pal.setColor(QPalette::Base, color);
  pal.setColor(QPalette::Window, color);
  setPalette(pal);
}

QColor TSeCustomMemo::Color() const { return palette().color(QPalette::Base); }

int TSeCustomMemo::SkinState() const {
  if (!isEnabled()) return 8;
  if (hasFocus()) return 7;
  if (hot_) return 5;
  return 0;
}

void TSeCustomMemo::PaintFrame(QPainter& p) {
  if (SeVisualStyles()) {
    QStyleOptionFrame option;
    option.initFrom(this);
    option.rect = rect();
    option.lineWidth = 1;
    option.state.setFlag(QStyle::State_MouseOver, hot_);
    p.fillRect(rect(), Color());
    style()->drawPrimitive(QStyle::PE_FrameLineEdit, &option, &p, this);
    return;
  }
  // The bottom-right corner in the button face: between two scroll bars it is all that
  // shows of it (the text area and the bars paint over the rest).
  const QRect r = rect();
  p.fillRect(QRect(r.right() - 24, r.bottom() - 24, 25, 25), se_classic::kBtnFace);
  // Classic sunken frame: outer shadow / highlight, inner dark shadow / face.
  se_classic::Frame(p, r, se_classic::kBtnShadow, se_classic::kBtnHighlight);
  se_classic::Frame(p, r.adjusted(1, 1, -1, -1), se_classic::k3DDkShadow, se_classic::kBtnFace);
}

bool TSeCustomMemo::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::Paint: {
      // The widget's own paint is only the frame; the text area paints itself.
      QPainter p(this);
      PaintFrame(p);
      return true;
    }
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
      hot_ = e->type() == QEvent::HoverEnter;
      update();
      break;
    default:
      break;
  }
  return QPlainTextEdit::event(e);
}

TSeSkinMemo::TSeSkinMemo(QWidget* parent)
    : TSeCustomMemo(parent), TSeSkinnedControl(this, "Edit") {}

bool TSeSkinMemo::event(QEvent* e) { return HandleSkinMessage(e) || TSeCustomMemo::event(e); }

void TSeSkinMemo::PaintFrame(QPainter& p) {
  if (!IsSkinned() || !PaintSkinPart(SkinCopy(), "Frame", SkinState(), rect(), p)) {
    TSeCustomMemo::PaintFrame(p);
  }
}
