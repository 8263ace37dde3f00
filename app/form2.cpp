#include "app/form2.h"

#include <QMouseEvent>

#include "app/error_display.h"
#include "app/look.h"
#include "skin/builtin_skin.h"
#include "skin/skin_engine.h"
#include "skin/skin_form.h"
#include "skin/skin_label.h"

namespace {

// The system's scroll-bar colour, the panel's background.
const QColor kScrollBarColor(212, 208, 200);
const QColor kGreen(0, 128, 0);

TSeSkinLabel* MakeCounterLabel(QWidget* parent, const char* name, QRect bounds,
                               const std::string& caption, const QColor& color) {
  auto* label = new TSeSkinLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setFont(PixelFont("幼圆", 19));
  label->SetFontColor(color);
  label->SetTransparent(true);
  label->SetPerformance(kspNoBuffer);
  // The window is laid out for a 19-pixel line. Sized to their captions, the labels
  // would take the substitute font's taller line one by one (the count at its first
  // visit) and stand on different baselines; at their table's bounds both centre the
  // font's glyphs alike.
  label->SetAutoSize(false);
  label->SetCaption(caption);
  label->setGeometry(bounds);
  return label;
}

}  // namespace

TForm2::TForm2(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("访问量"));
  setWindowIcon(WindowIcon());
  resize(156, 39);
  move(528, 329);

  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(rect());
  Panel1->setAutoFillBackground(true);
  QPalette pal = Panel1->palette();
  pal.setColor(QPalette::Window, kScrollBarColor);
  Panel1->setPalette(pal);
  Panel1->setAttribute(Qt::WA_TransparentForMouseEvents);

  SeSkinLabel2 = MakeCounterLabel(Panel1, "SeSkinLabel2", QRect(8, 10, 80, 19), "访问量：",
                                  palette().color(QPalette::WindowText));
  timecountshow =
      MakeCounterLabel(Panel1, "timecountshow", QRect(80, 10, 60, 19), "访问量", kGreen);

  SeSkinEngine1 = new TSeSkinEngine(this);
  SeSkinEngine1->setObjectName(QStringLiteral("SeSkinEngine1"));

  SeSkinForm1 = new TSeSkinForm(this);
  SeSkinForm1->setObjectName(QStringLiteral("SeSkinForm1"));
  SeSkinForm1->Caption = "服务器";
  SeSkinForm1->Animation.Enabled = true;
  SeSkinForm1->Animation.Time = 500;
  SeSkinForm1->BorderIcons.clear();
  SeSkinForm1->SetBorderStyle(kbsNone);
  SeSkinForm1->Performance = ksfpNoBuffer;
  SeSkinForm1->SetStayOnTop(false);
  SeSkinForm1->StretchBackground = false;
  SeSkinForm1->SetWindowState(kwsNormal);
  SeSkinForm1->Loading = true;
  SeSkinForm1->SetSkinObject("Form");
  Loaded();
}

TForm2::~TForm2() = default;

void TForm2::Loaded() {
  // The engine reads its stored skin first; the form and the count label then bind
  // to it in the window's order.
  SeSkinEngine1->ReadSkinStream(BuiltinSkinStream());
  SeSkinEngine1->Loaded();
  SeSkinForm1->SetSkinEngine(SeSkinEngine1);
  timecountshow->SetSkinEngine(SeSkinEngine1);
  SeSkinForm1->Loading = false;
  SeSkinForm1->Loaded();
}

void TForm2::FormDblClick() { hide(); }

void TForm2::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  dragging_ = false;
  RunGuarded([this] { FormDblClick(); });
}

void TForm2::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  dragging_ = true;
  drag_offset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TForm2::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) move(event->globalPosition().toPoint() - drag_offset_);
}

void TForm2::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

void TForm2::resizeEvent(QResizeEvent* event) {
  Panel1->setGeometry(rect());
  QWidget::resizeEvent(event);
}
