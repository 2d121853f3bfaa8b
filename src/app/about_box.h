// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The About box: the program's picture, name and version, build date and the
// maker's two lines.

#include <QDialog>

namespace qav::app {

// Product name and version, as the caption of the main window shows it.
QString productNameAndVersion();

class AboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit AboutBox(const QFont& font, QWidget* parent = nullptr);
};

}  // namespace qav::app
