#include "skin/skin_memo.h"

#include <QStringList>

TSeSkinMemo::TSeSkinMemo(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setFrameShape(QFrame::NoFrame);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  document()->setDocumentMargin(2);
}

std::vector<std::string> TSeSkinMemo::Lines() const {
  std::vector<std::string> lines;
  for (const QString& line : toPlainText().split(QLatin1Char('\n'))) {
    lines.push_back(line.toStdString());
  }
  return lines;
}

void TSeSkinMemo::SetLines(const std::vector<std::string>& lines) {
  QStringList list;
  for (const std::string& line : lines) list << QString::fromStdString(line);
  setPlainText(list.join(QLatin1Char('\n')));
}

void TSeSkinMemo::SetColor(const QColor& color) {
  QPalette pal = palette();
  pal.setColor(QPalette::Base, color);
  setPalette(pal);
}
