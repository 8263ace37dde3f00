#pragma once

// TSeSkinMemo: a multi-line text box of the skin library; the program uses it
// read-only. Lines are UTF-8. GUI thread only.

#include <QPlainTextEdit>
#include <string>
#include <vector>

class TSeSkinMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TSeSkinMemo(QWidget* parent = nullptr);

  std::vector<std::string> Lines() const;
  void SetLines(const std::vector<std::string>& lines);
  // Background colour of the text area.
  void SetColor(const QColor& color);

  std::string SkinObject = "Edit";
};
