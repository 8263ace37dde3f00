#include "app/form3.h"

#include <QGuiApplication>
#include <QLabel>

#include "app/error_display.h"
#include "app/look.h"
#include "skin/skin_button.h"
#include "skin/skin_memo.h"

namespace {

// Outer size 344 x 300 with a classic frame (4-pixel borders, 23-pixel caption).
constexpr int kClientWidth = 336;
constexpr int kClientHeight = 273;
const QColor kMoneyGreen(192, 220, 192);

}  // namespace

TForm3::TForm3(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("Form3"));
  setWindowTitle(QStringLiteral("Form3"));
  setWindowIcon(WindowIcon());
  setFont(PixelFont("MS Sans Serif", 11));
  resize(kClientWidth, kClientHeight);

  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(8, 8, 105, 105);
  Image1->setScaledContents(true);
  Image1->setAttribute(Qt::WA_TranslucentBackground);
  Image1->setPixmap(AboutPicture());

  SeSkinMemo1 = new TSeSkinMemo(this);
  SeSkinMemo1->setObjectName(QStringLiteral("SeSkinMemo1"));
  SeSkinMemo1->setGeometry(112, 8, 209, 241);
  SeSkinMemo1->SetColor(kMoneyGreen);
  // The text fits: no scroll bars. Should a font run wider, a line wraps rather
  // than hide its end.
  SeSkinMemo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  SeSkinMemo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SeSkinMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SeSkinMemo1->SetLines({
      "     本客户端提供世界部分授时服务器",
      "的时间服务，此服务器时间均来自GPS",
      "（全球定位系统），十分精确。",
      "",
      "作者：chronode 开发组",
      "协议与网络：时钟小组",
      "界面与皮肤：界面小组",
      "测试：质量小组",
      "2002/9/10  ",
      "",
      "注意：请正确设置您的防火墙，本程序",
      "适用端口为10000，37，13。",
  });

  SeSkinButton1 = new TSeSkinButton(this);
  SeSkinButton1->setObjectName(QStringLiteral("SeSkinButton1"));
  SeSkinButton1->setGeometry(24, 208, 75, 25);
  SeSkinButton1->SetCaption("关闭");
  SeSkinButton1->OnClick = [this] { RunGuarded([this] { SeSkinButton1Click(); }); };
  // The memo overlaps the picture's column; keep the button above it.
  SeSkinButton1->raise();
}

TForm3::~TForm3() = default;

void TForm3::ShowCentredOn(const QWidget* main) {
  if (!isVisible() && main) {
    move(main->frameGeometry().center() -
         QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
  }
  show();
  // The offscreen platform (headless) cannot raise windows and says so.
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) raise();
}

void TForm3::SeSkinButton1Click() { hide(); }
