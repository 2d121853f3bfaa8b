// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Log window: a modeless window whose list holds the job log. OK, the
// close box and Escape only hide it; the lines stay for the whole run. Long
// lines wrap at the window's width, so nothing scrolls sideways; the window
// takes any size. Copy puts the selected lines (all when none is selected)
// on the clipboard, Save writes every line to a text file.

#include <QDialog>

class QListWidget;
class QPushButton;

namespace qav::app {

class UserPrompts;

class LogWindow : public QDialog {
  Q_OBJECT
 public:
  // prompts (for Save's file name and its failure) must outlive the window.
  LogWindow(const QFont& font, UserPrompts& prompts, QWidget* parent = nullptr);

  void appendLine(const QString& line);
  int lineCount() const;
  QString line(int index) const;
  QListWidget* list() const { return list_; }
  // The selected lines in their order, or every line when none is selected.
  QString copiedText() const;
  void copyLines();
  // Asks for a file name and writes every line to it; false on Cancel or failure.
  bool saveLines();
  // Writes every line, one a line, to path; false with the reason.
  bool writeLines(const QString& path, QString& reason) const;

 protected:
  // Its size and place are kept for the next start.
  void hideEvent(QHideEvent* event) override;

 private:
  UserPrompts& prompts_;
  QListWidget* list_;
  QPushButton* ok_;
};

}  // namespace qav::app
