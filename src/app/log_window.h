// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Log window: a modeless window whose list holds the job log. OK, the
// close box and Escape only hide it; the lines stay for the whole run. Long
// lines scroll sideways; the window takes any size.

#include <QDialog>

class QListWidget;
class QPushButton;

namespace qav::app {

class LogWindow : public QDialog {
  Q_OBJECT
 public:
  explicit LogWindow(const QFont& font, QWidget* parent = nullptr);

  void appendLine(const QString& line);
  int lineCount() const;
  QString line(int index) const;
  QListWidget* list() const { return list_; }

 protected:
  // Its size and place are kept for the next start.
  void hideEvent(QHideEvent* event) override;

 private:
  QListWidget* list_;
  QPushButton* ok_;
};

}  // namespace qav::app
